// keygen, sign and verify against the minisign program, both ways, and an upgrade that
// takes or refuses a file by its signature. Skipped without minisign (CI installs it).

#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

const fs::path kExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo.hex";
constexpr const char* kMinisign = "/usr/bin/minisign";

struct CRun {
    int m_exitCode = -1;
    std::string m_out;
    std::string m_err;
};

class SignCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kMinisign)) {
            GTEST_SKIP() << kMinisign << " is not installed";
        }
        m_dir = test::MakeScratchDirectory("vantrel-sign-", 10);
        fs::copy_file(kExample, m_dir / "fw.hex");
        std::ofstream(m_dir / "pw.txt") << "s3cret\n";
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty()) {
            fs::remove_all(m_dir, ec);
        }
    }

    // A command line in the scratch folder, through the shell so that minisign can be fed
    // its password on its standard input.
    CRun Shell(const std::string& command) {
        CRun run;
        CChildProcess child;
        std::string error;
        const std::string line = "cd '" + m_dir.string() + "' && V='" + VANTREL_EXE + "' && " +
                                 "M=" + kMinisign + " && " + command;
        if (!child.Start("/bin/sh", {"-c", line}, IsolatedEnvironment(m_dir / "home"),
                         m_dir / "out", m_dir / "err", error)) {
            ADD_FAILURE() << error;
            return run;
        }
        if (!child.WaitUntil(CChildProcess::Clock::now() + std::chrono::seconds(120))) {
            child.Kill();
            ADD_FAILURE() << command << ": did not end";
            return run;
        }
        run.m_exitCode = child.ExitCode();
        run.m_out = test::ReadText(m_dir / "out");
        run.m_err = test::ReadText(m_dir / "err");
        return run;
    }

    fs::path m_dir;
};

TEST_F(SignCommandTest, EachToolVerifiesWhatTheOtherSigned) {
    struct CCase {
        const char* m_name;
        const char* m_makeKey; // writes k.key and k.pub
        const char* m_sign;    // writes fw.hex.minisig
    };
    const CCase cases[] = {
        {"minisign key without a password, minisign signs", "$M -G -W -s k.key -p k.pub",
         "$M -S -s k.key -m fw.hex"},
        {"minisign key without a password, legacy form", "$M -G -W -s k.key -p k.pub",
         "$M -S -l -s k.key -m fw.hex"},
        {"minisign key without a password, vantrel signs", "$M -G -W -s k.key -p k.pub",
         "$V sign fw.hex --key k.key"},
        {"minisign key with a password, vantrel signs",
         "printf 's3cret\\ns3cret\\n' | $M -G -s k.key -p k.pub",
         "$V sign fw.hex --key k.key --password-file pw.txt"},
        {"vantrel key without a password, minisign signs",
         "$V keygen --secret-key k.key --public-key k.pub --no-password",
         "$M -S -s k.key -m fw.hex"},
        {"vantrel key with a password, minisign signs",
         "$V keygen --secret-key k.key --public-key k.pub --password-file pw.txt",
         "printf 's3cret\\n' | $M -S -s k.key -m fw.hex"},
        {"vantrel key with a password, vantrel signs in the legacy form",
         "$V keygen --secret-key k.key --public-key k.pub --password-file pw.txt",
         "$V sign fw.hex --key k.key --password-file pw.txt --legacy"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        for (const char* name : {"k.key", "k.pub", "fw.hex.minisig"}) {
            fs::remove(m_dir / name);
        }
        ASSERT_EQ(Shell(c.m_makeKey).m_exitCode, 0) << test::ReadText(m_dir / "err");
        const CRun signing = Shell(c.m_sign);
        ASSERT_EQ(signing.m_exitCode, 0) << signing.m_err;
        const CRun minisign = Shell("$M -V -p k.pub -m fw.hex");
        EXPECT_EQ(minisign.m_exitCode, 0) << minisign.m_err;
        const CRun verify = Shell("$V verify fw.hex --trusted-key k.pub");
        EXPECT_EQ(verify.m_exitCode, 0) << verify.m_err;
        EXPECT_NE(verify.m_out.find("fw.hex: signed by key 0x"), std::string::npos) << verify.m_out;
        const CRun info = Shell("$V info fw.hex");
        EXPECT_NE(info.m_out.find("signature:      by key 0x"), std::string::npos) << info.m_out;
        EXPECT_NE(info.m_out.find("not checked: no trusted key is configured"), std::string::npos)
            << info.m_out;
        const CRun upgrade = Shell("$V upgrade fw.hex --device sim:fast --trusted-key k.pub");
        EXPECT_EQ(upgrade.m_exitCode, 0) << upgrade.m_err;
        EXPECT_NE(upgrade.m_out.find("Signed by key 0x"), std::string::npos) << upgrade.m_out;
    }
}

TEST_F(SignCommandTest, RefusalsSayWhyAndNameTheFile) {
    ASSERT_EQ(Shell("$V keygen --secret-key k.key --public-key k.pub --no-password && "
                    "$V keygen --secret-key o.key --public-key o.pub --no-password && "
                    "$V sign fw.hex --key k.key")
                  .m_exitCode,
              0);
    struct CCase {
        const char* m_command;
        int m_exitCode;
        const char* m_message;
    };
    const CCase cases[] = {
        {"$V upgrade fw.hex --device sim:fast --trusted-key o.pub", 3,
         "fw.hex: signed by an unknown key 0x"},
        {"$V upgrade fw.hex --device sim:fast --require-signed", 2, "no trusted key is configured"},
        {"$V upgrade fw.hex --device sim:fast --trusted-key fw.hex", 2, "fw.hex: "},
        {"cp fw.hex g.hex && $V upgrade g.hex --device sim:fast --trusted-key k.pub", 3,
         "g.hex: no signature file next to it (g.hex.minisig)"},
        {"printf 'x' >> fw.hex && $V station fw.hex --device sim:fast --trusted-key k.pub", 3,
         "fw.hex: changed after signing"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.m_command);
        const CRun run = Shell(c.m_command);
        EXPECT_EQ(run.m_exitCode, c.m_exitCode) << run.m_err;
        EXPECT_NE(run.m_err.find(c.m_message), std::string::npos) << run.m_err;
    }
    // A password is never taken on the command line.
    EXPECT_EQ(Shell("$V sign fw.hex --key k.key --password s3cret").m_exitCode, 2);
}

} // namespace
} // namespace vantrel
