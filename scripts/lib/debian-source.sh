# Debian source packages for the Windows cross-build's libraries: Debian builds none of them
# for MinGW, so scripts/windows-* build them from Debian's own source packages. Sourced.
#
#   debian_install TOOL_PACKAGE...     installs what is missing (sudo when not root)
#   debian_source PACKAGE WORK NAME    unpacks PACKAGE's source into WORK (emptied first),
#                                      adding deb-src entries for the machine's own Debian
#                                      mirrors when it has none; sets $source_dir and
#                                      $source_version. NAME prefixes the errors.

debian_sudo=()
[[ $(id -u) -ne 0 ]] && debian_sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

debian_install() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [[ ${#missing[@]} -gt 0 ]]; then
        echo "Installing: ${missing[*]}"
        "${debian_sudo[@]}" apt-get update -qq
        "${debian_sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

debian_source() {
    local package=$1 work=$2 name=$3
    debian_install dpkg-dev python3
    # deb-src entries for the mirrors the machine already takes Debian's packages from (the
    # release, its updates and its security suite), so that the source matches the binaries.
    if [[ -z $(apt-cache showsrc "$package" 2>/dev/null) ]]; then
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        entries=$(python3 - "$codename" <<'PYTHON'
import glob, re, sys
codename = sys.argv[1]
suite = re.compile(r"^%s(-updates|-security)?$" % re.escape(codename))
out = []
def debian(components, signed_by):
    # Debian's own archive: its main component, trusted by its own keyring (or by apt's
    # default keys); a third party's repository for the same release is left out.
    return "main" in components and (not signed_by or "debian-archive-keyring" in signed_by)
def entry(uris, suites, components, signed_by):
    text = "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n" % (
        uris, " ".join(suites), " ".join(components))
    return text + ("Signed-By: %s\n" % signed_by if signed_by else "")
# One-line entries: "deb [option=value ...] URI SUITE COMPONENT...".
for name in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(name).read().splitlines()
    except OSError:
        continue
    for line in lines:
        line = line.split("#", 1)[0]
        options = {}
        match = re.match(r"\s*deb\s+\[([^]]*)\]", line)
        if match:
            options = dict(o.split("=", 1) for o in match.group(1).split() if "=" in o)
            line = "deb " + line[match.end():]
        words = line.split()
        if len(words) < 4 or words[0] != "deb" or not suite.match(words[2]):
            continue
        if debian(words[3:], options.get("signed-by", "")):
            out.append(entry(words[1], [words[2]], words[3:], options.get("signed-by", "")))
# deb822 stanzas.
for name in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    try:
        text = open(name).read()
    except OSError:
        continue
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        key = None
        for line in stanza.splitlines():
            if line.startswith("#"):
                continue
            if line[:1].isspace() and key:
                fields[key] += "\n" + line  # a field's next line, such as an inline key
            elif ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if fields.get("enabled", "yes").lower() == "no":
            continue
        if "deb" not in fields.get("types", "").split():
            continue
        suites = [s for s in fields.get("suites", "").split() if suite.match(s)]
        components = fields.get("components", "").split()
        signed_by = fields.get("signed-by", "")
        if suites and "uris" in fields and debian(components, signed_by):
            out.append(entry(fields["uris"], suites, components, signed_by))
print("\n".join(out), end="")
PYTHON
    )
        if [[ -z $entries ]]; then
            echo "$name: no Debian $codename mirror found in /etc/apt to take the source from" >&2
            return 1
        fi
        echo "Adding deb-src entries for the machine's Debian mirrors"
        printf '%s\n' "$entries" | "${debian_sudo[@]}" tee /etc/apt/sources.list.d/vantrel-deb-src.sources >/dev/null
        "${debian_sudo[@]}" apt-get update -qq
    fi

    rm -rf "$work" && mkdir -p "$work"
    # apt hands the download to its own unprivileged user, which needs to enter the folder.
    chmod 755 "$work"
    (cd "$work" && apt-get source -qq "$package" >/dev/null 2>"$work/source.log") ||
        { cat "$work/source.log" >&2; echo "$name: apt-get source $package failed" >&2; return 1; }
    source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1)
    [[ -n $source_dir ]] || { echo "$name: no source tree for $package in $work" >&2; return 1; }
    source_version=$(cd "$source_dir" && dpkg-parsechangelog -S Version)
}
