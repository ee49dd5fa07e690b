// GIF files that no one here wrote (giflib's sample pictures) load to the
// pixels an independent decoder gives: tests/codecs/gif_pil.py writes those
// beside a copy of each file before this test runs.
#include "codecs/codecs.h"
#include "tests/codecs/gif_rgba.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

namespace {

const std::string kFolder = std::string(ONDULOR_BINARY_DIR) + "/tests/gif-reference/";

TEST(GifConformance, SamplePicturesMatchAnIndependentDecoder)
{
    std::ifstream index(kFolder + "index.txt");
    ASSERT_TRUE(index.good()) << "no " << kFolder << "index.txt: the gif_reference test makes it";
    int pictures = 0;
    std::string name;
    while (std::getline(index, name)) {
        if (name.empty())
            continue;
        SCOPED_TRACE(name);
        pictures++;
        RgbaPicture want;
        ASSERT_TRUE(ReadRgba(kFolder + name + ".rgba", &want));

        COLORREF transparent = 0x00ABCDEF;
        HBITMAP bitmap = LoadGifFile((kFolder + name + ".gif").c_str(), &transparent);
        ASSERT_NE(nullptr, bitmap);
        DIBSECTION ds;
        ASSERT_EQ((int)sizeof ds, GetObjectA(bitmap, sizeof ds, &ds));
        EXPECT_EQ(32, ds.dsBm.bmBitsPixel);
        ASSERT_EQ(want.width, (uint32_t)ds.dsBm.bmWidth);
        ASSERT_EQ(want.height, (uint32_t)ds.dsBm.bmHeight);
        EXPECT_EQ(want.transparent, transparent);

        // Top-down B, G, R, A against R, G, B, A.
        const uint8_t* got = (const uint8_t*)ds.dsBm.bmBits;
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < (size_t)want.width * want.height; i++) {
            const uint8_t* w = &want.rgba[4 * i];
            const uint8_t* g = &got[4 * i];
            bool same = w[3] == 0 ? g[3] == 0 : (g[2] == w[0] && g[1] == w[1] && g[0] == w[2] && g[3] == w[3]);
            if (!same && wrong++ == 0)
                first = i;
        }
        EXPECT_EQ(0u, wrong) << "first at (" << first % want.width << ", " << first / want.width << ")";
        DeleteObject(bitmap);
    }
    EXPECT_GT(pictures, 0) << "PIL read none of the sample pictures";
}

}  // namespace
