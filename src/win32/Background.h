#pragma once
// The dialog's background picture: a PNG in the resources, decoded once into a 32-bit
// bitmap, and a copy stretched to the client area, with the picture's texts written over
// it in the reader's language, that is kept until the size changes, so that a paint is
// one plain copy.

#include <string>
#include <vector>
#include <windows.h>

namespace vantrel {

class CWinBackground {
public:
    CWinBackground() = default;
    ~CWinBackground();
    CWinBackground(const CWinBackground&) = delete;
    CWinBackground& operator=(const CWinBackground&) = delete;

    // Decodes the RCDATA resource `resourceId` of `module`; false when it is missing or
    // cannot be decoded (the dialog then shows its plain colour).
    bool Load(HMODULE module, int resourceId);

    // The picture's texts (dialog/PictureTexts.h, in its order) in the reader's words;
    // the picture carries none of them.
    void SetTexts(std::vector<std::wstring> texts);

    // Draws the picture over `width` x `height` at the origin of `target`, stretched in
    // both directions with half-tone.
    void Paint(HDC target, int width, int height);

    int SourceWidth() const { return m_width; }
    int SourceHeight() const { return m_height; }
    // For tests: how often the stretched copy was made.
    int Rebuilds() const { return m_rebuilds; }

private:
    bool Rescale(HDC target, int width, int height);
    void DrawTexts(HDC target, int width, int height) const;

    std::vector<std::wstring> m_texts;
    HBITMAP m_source = nullptr;
    int m_width = 0;
    int m_height = 0;
    HBITMAP m_scaled = nullptr;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    int m_rebuilds = 0;
};

} // namespace vantrel
