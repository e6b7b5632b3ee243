/*
 * Decodes a picture resource through WIC into a bitmap at its own size, and paints a window from a
 * second copy stretched to the requested size. Load fills the source; Paint then asks Rescale for
 * a copy of the right size, which is rebuilt with the texts drawn in only when the size differs or
 * the copy has been dropped, and blits it. SetTexts drops that copy, so the next paint picks up
 * the new words. Both bitmaps belong to the object, while the small helper classes tie COM
 * references and memory DCs to a scope.
 */
#include "win32/Background.h"

#include "dialog/PictureTexts.h"

#include <cmath>
#include <wincodec.h>

namespace vantrel {
namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class CComRef {
public:
    CComRef() = default;
    ~CComRef() {
        if (m_ref != nullptr) {
            m_ref->Release();
        }
    }
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    // Gives a creating call the raw slot to fill. Use it only while the reference is empty, since
    // a pointer already held would be overwritten without a Release.
    T** Out() { return &m_ref; }
    T* operator->() const { return m_ref; }
    T* Get() const { return m_ref; }

private:
    T* m_ref = nullptr;
};

// COM for the decoder, as long as the object lives; balanced only where it was started.
class CComScope {
public:
    // S_FALSE, for a thread already initialised in this mode, counts as success and needs its own
    // CoUninitialize. A thread already in the other mode gives a failure, which must not be
    // balanced.
    CComScope() : m_started(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~CComScope() {
        if (m_started) {
            CoUninitialize();
        }
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;

private:
    bool m_started;
};

// Draws into `target` what GDI objects it is given and puts them all back afterwards.
class CMemoryDc {
public:
    CMemoryDc(HDC compatibleWith, HBITMAP bitmap)
        : m_dc(CreateCompatibleDC(compatibleWith)),
          m_previous(m_dc != nullptr ? SelectObject(m_dc, bitmap) : nullptr) {}
    ~CMemoryDc() {
        if (m_dc != nullptr) {
            // GDI will not delete a bitmap that is still selected into a DC, so the previous one
            // goes back first. The bitmap itself stays the caller's.
            SelectObject(m_dc, m_previous);
            DeleteDC(m_dc);
        }
    }
    CMemoryDc(const CMemoryDc&) = delete;
    CMemoryDc& operator=(const CMemoryDc&) = delete;
    HDC Get() const { return m_dc; }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

} // namespace

CWinBackground::~CWinBackground() {
    if (m_scaled != nullptr) {
        DeleteObject(m_scaled);
    }
    if (m_source != nullptr) {
        DeleteObject(m_source);
    }
}

bool CWinBackground::Load(HMODULE module, int resourceId) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10));
    const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    // The pointer leads into the loaded module's own data, so nothing has to be unlocked or freed
    // on any return path.
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
    if (bytes == nullptr || size == 0) {
        return false;
    }

    // Declared before the references: locals are destroyed in reverse order, so each interface is
    // released before COM is closed.
    const CComScope com;
    CComRef<IWICImagingFactory> factory;
    CComRef<IWICStream> stream;
    CComRef<IWICBitmapDecoder> decoder;
    CComRef<IWICBitmapFrameDecode> frame;
    CComRef<IWICBitmapSource> converted;
    UINT width = 0;
    UINT height = 0;
    // Each step uses what the one before produced, and the || chain stops at the first failure, so
    // no empty reference is dereferenced. The conversion to 32-bit BGR matches the bitmap layout
    // set up below.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()))) ||
        FAILED(factory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), size)) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, decoder.Out())) ||
        FAILED(decoder->GetFrame(0, frame.Out())) ||
        FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGR, frame.Get(), converted.Out())) ||
        FAILED(converted->GetSize(&width, &height)) || width == 0 || height == 0) {
        return false;
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height); // top-down, as the decoder delivers rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr) {
        return false;
    }
    // Four bytes a pixel keep each row on the DWORD boundary a DIB needs, so there is no padding:
    // 501 pixels make 2004 bytes.
    const UINT stride = width * 4;
    if (FAILED(
            converted->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(pixels)))) {
        DeleteObject(bitmap);
        return false;
    }
    // The former source is given up only once the new pixels are complete, so a failed load leaves
    // it in place.
    if (m_source != nullptr) {
        DeleteObject(m_source);
    }
    m_source = bitmap;
    m_width = int(width);
    m_height = int(height);
    return true;
}

bool CWinBackground::Rescale(HDC target, int width, int height) {
    if (m_scaled != nullptr && width == m_scaledWidth && height == m_scaledHeight) {
        return true;
    }
    // Made compatible with the target and not with a memory DC, whose initial bitmap is
    // monochrome. If this fails, the old copy and its size stay as they were.
    HBITMAP scaled = CreateCompatibleBitmap(target, width, height);
    if (scaled == nullptr) {
        return false;
    }
    {
        // The inner block ends both DCs, and so deselects both bitmaps, before the new copy is
        // stored and selected again by Paint.
        const CMemoryDc from(target, m_source);
        const CMemoryDc to(target, scaled);
        SetStretchBltMode(to.Get(), HALFTONE);
        SetBrushOrgEx(to.Get(), 0, 0, nullptr); // as half-tone stretching asks
        StretchBlt(to.Get(), 0, 0, width, height, from.Get(), 0, 0, m_width, m_height, SRCCOPY);
        DrawTexts(to.Get(), width, height);
    }
    if (m_scaled != nullptr) {
        DeleteObject(m_scaled);
    }
    m_scaled = scaled;
    m_scaledWidth = width;
    m_scaledHeight = height;
    ++m_rebuilds;
    return true;
}

void CWinBackground::SetTexts(std::vector<std::wstring> texts) {
    m_texts = std::move(texts);
    if (m_scaled != nullptr) {
        DeleteObject(m_scaled); // written with the texts before
        m_scaled = nullptr;
    }
}

// At the stretched picture's scale, so that the texts land where the Qt dialog paints
// them into its own picture.
void CWinBackground::DrawTexts(HDC target, int width, int height) const {
    const double scaleX = width / kPictureLayoutWidth;
    const double scaleY = height / kPictureLayoutHeight;
    SetBkMode(target, TRANSPARENT);
    // Texts and places are paired by index, and the shorter list ends the loop.
    for (std::size_t i = 0; i < m_texts.size() && i < std::size(kPictureTexts); ++i) {
        const CPictureText& place = kPictureTexts[i];
        // A negative height asks for the character height without internal leading: 20 pixels at a
        // vertical scale of 1.5 give -30. The zero width lets GDI choose one to suit, so glyph
        // size follows the vertical scale alone.
        const HFONT font =
            CreateFontW(-int(std::lround(place.m_pixels * scaleY)), 0, 0, 0, place.m_weight, FALSE,
                        FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
        const HGDIOBJ old = SelectObject(target, font);
        SetTextColor(target, RGB(place.m_colour[0], place.m_colour[1], place.m_colour[2]));
        SetTextCharacterExtra(target, int(std::lround(place.m_spacing * scaleX)));
        // Right and bottom are rounded from the scaled sum, not from a rounded size, so boxes that
        // share an edge still meet. Left 11 and width 5 at 1.5 give 17 and 24; rounding the width
        // separately would give 25.
        RECT box{LONG(std::lround(place.m_left * scaleX)), LONG(std::lround(place.m_top * scaleY)),
                 LONG(std::lround((place.m_left + place.m_width) * scaleX)),
                 LONG(std::lround((place.m_top + place.m_height) * scaleY))};
        const UINT align = place.m_align == EPictureAlign::Left     ? DT_LEFT
                           : place.m_align == EPictureAlign::Centre ? DT_CENTER
                                                                    : DT_RIGHT;
        const std::wstring& text = m_texts[i];
        // DT_NOPREFIX shows an ampersand as written, DT_VCENTER takes effect only with
        // DT_SINGLELINE, and a text too long for its box ends in an ellipsis.
        DrawTextW(target, text.c_str(), int(text.size()), &box,
                  align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        // The spacing belongs to the DC and not to the font, so it is reset separately. The font
        // must be deselected before it is deleted.
        SetTextCharacterExtra(target, 0);
        SelectObject(target, old);
        DeleteObject(font);
    }
}

void CWinBackground::Paint(HDC target, int width, int height) {
    // Without a picture, with an empty area or when no copy can be made, the target is left
    // untouched. Rescale comes last because it relies on a source and a positive size.
    if (m_source == nullptr || width <= 0 || height <= 0 || !Rescale(target, width, height)) {
        return;
    }
    const CMemoryDc from(target, m_scaled);
    BitBlt(target, 0, 0, width, height, from.Get(), 0, 0, SRCCOPY);
}

} // namespace vantrel
