#pragma once
// The vantrel binary started as a station in a scratch folder of its own, its output and
// its log read back.

#include "support/ChildProcess.h"
#include "support/ScratchDirectory.h"
#include "support/TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = CChildProcess::Clock;

inline constexpr auto kRunLimit = 60s;
inline const fs::path kExample = fs::path(VANTREL_SOURCE_DIR) / "examples" / "rx4-demo.hex";

struct CRun {
    int m_exitCode = -1;
    std::string m_out;
    std::string m_err;
};

// The JSON Lines events named `name` in `text`.
inline std::vector<Json> Events(const std::string& text, const std::string& name) {
    std::vector<Json> events;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const Json event = Json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == name) {
            events.push_back(event);
        }
    }
    return events;
}

inline std::vector<Json> UnitEvents(const std::string& text) {
    return Events(text, "unit");
}

// Rows of the CSV report, by column name; the first line is the header.
inline std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        fields.push_back(field);
        if (names.empty()) {
            names = fields;
            continue;
        }
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i) {
            row[names[i]] = fields[i];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

class CStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::MakeScratchDirectory("vantrel-station-", 8);
        // Neither the programs nor their settings may be those of whoever runs the tests.
        m_env = IsolatedEnvironment(m_dir / "home");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    fs::path Path(const std::string& name) const { return m_dir / name; }

    // `program` is vantrel itself unless a wrapper runs it (the wrapper's arguments first).
    bool Start(CChildProcess& child, const std::vector<std::string>& args,
               const std::string& program = VANTREL_EXE) {
        std::string error;
        if (!child.Start(program, args, m_env, Path("run.stdout"), Path("run.stderr"), error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }

    CRun Run(const std::vector<std::string>& args, const std::string& program = VANTREL_EXE) {
        CRun run;
        CChildProcess child;
        if (!Start(child, args, program)) {
            return run;
        }
        if (!child.WaitUntil(Clock::now() + kRunLimit)) {
            child.Kill();
            ADD_FAILURE() << "vantrel did not end within " << kRunLimit.count() << " s";
        }
        run.m_exitCode = child.ExitCode();
        run.m_out = test::ReadText(Path("run.stdout"));
        run.m_err = test::ReadText(Path("run.stderr"));
        EXPECT_EQ(run.m_err.find("Sanitizer"), std::string::npos) << run.m_err;
        return run;
    }

    CRun Report(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"station", "report", Path("units.db").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }

    fs::path m_dir;
    Environment m_env;
};

} // namespace vantrel
