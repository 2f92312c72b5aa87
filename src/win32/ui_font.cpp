#include "ui_font.h"

#include <array>

#include "dpi.h"

namespace accesscfg::win32 {

namespace {

HFONT createFace(const std::wstring& face, UINT dpi) {
    LOGFONTW font{};
    font.lfHeight = -scaled(kLayoutFontHeight, dpi);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

std::wstring faceOf(HFONT font) {
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    std::array<wchar_t, LF_FACESIZE> face{};
    const int length = GetTextFaceW(dc, static_cast<int>(face.size()), face.data());
    SelectObject(dc, old);
    DeleteDC(dc);
    return length > 0 ? std::wstring(face.data()) : std::wstring();
}

}  // namespace

std::vector<std::wstring> uiFontCandidates(UINT dpi) {
    std::vector<std::wstring> faces;
    const LOGFONTW message = messageFont(dpi);
    if (message.lfFaceName[0] != L'\0') faces.emplace_back(message.lfFaceName);
    for (const wchar_t* face :
         {L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun", L"MS UI Gothic", L"WenQuanYi Micro Hei"})
        faces.emplace_back(face);
    return faces;
}

bool hasGlyphs(HFONT font, std::wstring_view text) {
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    std::vector<WORD> glyphs(text.size());
    const DWORD converted = GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()), glyphs.data(),
                                             GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    DeleteDC(dc);
    if (converted != text.size()) return false;
    for (const WORD glyph : glyphs)
        if (glyph == 0xFFFF || glyph == 0) return false;
    return true;
}

UiFont pickUiFont(UINT dpi) {
    const std::vector<std::wstring> faces = uiFontCandidates(dpi);
    for (const std::wstring& face : faces) {
        const HFONT font = createFace(face, dpi);
        if (!font) continue;
        if (hasGlyphs(font, kFullWidthMarks)) return {font, faceOf(font), true};
        DeleteObject(font);
    }
    const LOGFONTW message = messageFont(dpi);
    const HFONT fallback = createFace(message.lfFaceName[0] != L'\0' ? message.lfFaceName : L"Tahoma", dpi);
    return {fallback, faceOf(fallback), false};
}

}  // namespace accesscfg::win32
