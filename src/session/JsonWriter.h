#pragma once
// A JSON object written field by field, in the order given. The session library builds
// for the browser and for Windows with nothing but the standard library, so it writes
// its JSON itself; text fields are escaped, and bytes that are not UTF-8 become U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

class CJsonObject {
public:
    CJsonObject& AddString(std::string_view name, std::string_view text);
    CJsonObject& AddBool(std::string_view name, bool value);
    CJsonObject& AddInt(std::string_view name, std::int64_t value);
    // Milliseconds as seconds, exactly: 2106 is 2.106, 2000 is 2.0.
    CJsonObject& AddSeconds(std::string_view name, std::uint32_t ms);
    CJsonObject& AddObject(std::string_view name, const CJsonObject& object);

    // "{...}"
    std::string Text() const { return m_text + "}"; }

private:
    void Name(std::string_view name);

    std::string m_text = "{";
};

// `text` as a JSON string, quotes included, appended to `out`.
void AppendJsonString(std::string& out, std::string_view text);

} // namespace vantrel
