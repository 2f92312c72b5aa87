#include <QFont>
#include <QFontMetrics>

#include "form_fixture.h"

namespace accesscfg::testing {
namespace {

struct GlyphRow {
    const char* name;
    char32_t code;
};

// On a machine with DejaVu fonts only, every "：" label and "Please Open The Web！" showed an empty
// box, and so would the Chinese a device's software version may hold (decoded from GBK).
const GlyphRow kGlyphs[] = {
    {"full-width colon of the labels", U'\uFF1A'},
    {"full-width exclamation mark of the messages", U'\uFF01'},
    {"zhong", U'\u4E2D'},
    {"wen", U'\u6587'},
    {"ban of version", U'\u7248'},
    {"ben of version", U'\u672C'},
    {"men of door", U'\u95E8'},
    {"jin of access control", U'\u7981'},
    {"she of setting", U'\u8BBE'},
    {"zhi of setting", U'\u7F6E'},
    {"lou of building", U'\u697C'},
    {"hao of number", U'\u53F7'},
};

// The window's font with the fallbacks the system gives it: what the operator's labels are drawn in.
TEST_F(FormTest, TheWindowsFontDrawsTheFullWidthMarksAndCommonChinese) {
    const QFontMetrics metrics(form->font());
    for (const GlyphRow& row : kGlyphs) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(metrics.inFontUcs4(static_cast<uint>(row.code)))
            << "no installed font has U+" << std::hex << static_cast<unsigned>(row.code);
    }
}

}  // namespace
}  // namespace accesscfg::testing
