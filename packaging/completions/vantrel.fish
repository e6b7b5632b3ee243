# fish completion for vantrel: commands, options, device specs and firmware files.
set -l commands info decrypt encrypt list upgrade simulate help
complete -c vantrel -f
complete -c vantrel -n "not __fish_seen_subcommand_from $commands" -a info -d 'Decipher and check a firmware file'
complete -c vantrel -n "not __fish_seen_subcommand_from $commands" -a decrypt -d 'Write the plain hex text'
complete -c vantrel -n "not __fish_seen_subcommand_from $commands" -a encrypt -d 'Encipher a plain hex text'
complete -c vantrel -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the bootloader devices'
complete -c vantrel -n "not __fish_seen_subcommand_from $commands" -a upgrade -d 'Program a firmware file'
complete -c vantrel -n "not __fish_seen_subcommand_from $commands" -a simulate -d 'Serve a simulated bootloader'
complete -c vantrel -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the help of a command'
complete -c vantrel -n "__fish_seen_subcommand_from help" -a "$commands"
complete -c vantrel -s h -l help -d 'Show the help'
complete -c vantrel -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Show the version'
complete -c vantrel -l config -r -F -d 'Read the settings from this TOML file'
complete -c vantrel -l seed -x -d 'Seed of the file key (0 to 255)'
complete -c vantrel -l start-word -x -d 'Start word of both keys (32 bits)'
complete -c vantrel -n "__fish_seen_subcommand_from info decrypt encrypt upgrade" -k -a "(__fish_complete_suffix .hex)"
complete -c vantrel -n "__fish_seen_subcommand_from info list upgrade" -l json -d 'JSON output'
complete -c vantrel -n "__fish_seen_subcommand_from decrypt encrypt" -s o -l output -r -F -d 'Write to this file'
complete -c vantrel -n "__fish_seen_subcommand_from list upgrade" -l device -x -a "hid sim sim:fast hid:/dev/hidraw(seq 0 9) socket:" -d 'Device spec'
complete -c vantrel -n "__fish_seen_subcommand_from upgrade" -l wait -x -d 'Seconds to wait for the device'
complete -c vantrel -n "__fish_seen_subcommand_from upgrade simulate" -l quiet -d 'Print less'
complete -c vantrel -n "__fish_seen_subcommand_from upgrade" -l trace -d 'Print each frame'
complete -c vantrel -n "__fish_seen_subcommand_from simulate" -l listen -r -F -d 'Socket to create'
complete -c vantrel -n "__fish_seen_subcommand_from simulate" -l hidg -r -F -d 'USB HID gadget node'
complete -c vantrel -n "__fish_seen_subcommand_from simulate" -l gadget -r -a "(__fish_complete_directories)" -d 'Configfs folder of the gadget'
complete -c vantrel -n "__fish_seen_subcommand_from simulate" -l options -x -d 'Simulator options'
complete -c vantrel -n "__fish_seen_subcommand_from simulate" -l flash-out -r -F -d 'Write the flash here'
complete -c vantrel -n "__fish_seen_subcommand_from simulate" -l once -d 'Stop after the first session'
