#pragma once
// The native dialog in the user's language: the catalogue chosen from the user's UI
// languages (dialog/Languages.h) and read from the resource script's string table of
// that language, which the build makes from res/translations/vantrel_<language>.ts
// (scripts/win32-string-tables). The English text is the key; a text the catalogue
// lacks, and every text for an English reader, shows as it is.

#include "controller/ShownText.h"

#include <span>
#include <string>
#include <unordered_map>
#include <vector>
#include <windows.h>

namespace vantrel {

// The user's UI languages, most wanted first, as locale names ("de-DE").
std::vector<std::string> UserUiLanguages();

class CWinTexts {
public:
    // English.
    CWinTexts() = default;
    // The catalogue of the first of `languages` that has one, from `module`'s string
    // tables.
    CWinTexts(HINSTANCE module, std::span<const std::string> languages);

    // "de", or empty for English.
    const std::string& Catalogue() const { return m_catalogue; }

    std::wstring Shown(const char* english) const;
    std::wstring Shown(const std::string& english) const { return Shown(english.c_str()); }
    // The format translated, with its figures put in.
    std::wstring Shown(const CShownText& text) const;
    std::string ShownUtf8(const std::string& english) const;
    std::string FilledUtf8(const CShownText& text) const;

    // Each text of the window and of its children, as a template gave it, in the
    // catalogue's words.
    void TranslateWindow(HWND window) const;

private:
    std::string m_catalogue;
    std::unordered_map<std::string, std::wstring> m_texts;
};

} // namespace vantrel
