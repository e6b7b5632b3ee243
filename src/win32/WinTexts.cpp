#include "win32/WinTexts.h"

#include "dialog/Languages.h"
#include "platform/windows/WideText.h"
#include "win32/TextKeys.h"

#include <cstdint>

namespace vantrel {
namespace {

// One string of a string table in the given language: the tables keep sixteen strings
// a block, each counted, not terminated. Empty when there is none.
std::wstring LoadTableString(HINSTANCE module, unsigned id, WORD language) {
    const HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (found == nullptr) {
        return {};
    }
    const HGLOBAL loaded = LoadResource(module, found);
    const auto* block =
        static_cast<const wchar_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (block == nullptr) {
        return {};
    }
    const DWORD size = SizeofResource(module, found) / sizeof(wchar_t);
    const wchar_t* end = block + size;
    const wchar_t* at = block;
    for (unsigned i = 0; i < id % 16 && at < end; ++i) {
        at += 1 + *at;
    }
    if (at >= end || at + 1 + *at > end) {
        return {};
    }
    return std::wstring(at + 1, *at);
}

} // namespace

std::vector<std::string> UserUiLanguages() {
    std::vector<std::string> languages;
    ULONG count = 0;
    ULONG size = 0;
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) != FALSE &&
        size > 0) {
        std::wstring names(size, L'\0');
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size) != FALSE) {
            // A list of names, each ended by a zero, and an empty one at the end.
            for (const wchar_t* name = names.c_str(); *name != L'\0'; name += wcslen(name) + 1) {
                languages.push_back(Utf8FromWide(name));
            }
        }
    }
    if (languages.empty()) {
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
        if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                             LOCALE_NAME_MAX_LENGTH, 0) > 0) {
            languages.push_back(Utf8FromWide(name));
        }
    }
    return languages;
}

CWinTexts::CWinTexts(HINSTANCE module, std::span<const std::string> languages)
    : m_catalogue(ChooseCatalogue(languages)) {
    if (m_catalogue.empty()) {
        return;
    }
    WORD language = 0;
    for (const auto& known : generated::kCatalogueLanguageIds) {
        if (m_catalogue == known.m_catalogue) {
            language = known.m_languageId;
        }
    }
    if (language == 0) {
        m_catalogue.clear();
        return;
    }
    unsigned id = generated::kFirstTextId;
    for (const char* key : generated::kTextKeys) {
        std::wstring text = LoadTableString(module, id++, language);
        if (!text.empty()) {
            m_texts.emplace(key, std::move(text));
        }
    }
    // A program built without the tables speaks English rather than half a language.
    if (m_texts.empty()) {
        m_catalogue.clear();
    }
}

std::wstring CWinTexts::Shown(const char* english) const {
    if (const auto found = m_texts.find(english); found != m_texts.end()) {
        return found->second;
    }
    return WideFromUtf8(english);
}

std::string CWinTexts::ShownUtf8(const std::string& english) const {
    if (const auto found = m_texts.find(english); found != m_texts.end()) {
        return Utf8FromWide(found->second.c_str());
    }
    return english;
}

std::string CWinTexts::FilledUtf8(const CShownText& text) const {
    return FillText(ShownUtf8(text.m_format), text.m_args);
}

std::wstring CWinTexts::Shown(const CShownText& text) const {
    return WideFromUtf8(FilledUtf8(text));
}

void CWinTexts::TranslateWindow(HWND window) const {
    if (m_texts.empty()) {
        return;
    }
    const auto translate = [this](HWND one) {
        wchar_t text[512] = {};
        if (GetWindowTextW(one, text, int(std::size(text))) > 0) {
            const std::wstring shown = Shown(Utf8FromWide(text));
            if (shown != text) {
                SetWindowTextW(one, shown.c_str());
            }
        }
    };
    translate(window);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        translate(child);
    }
}

} // namespace vantrel
