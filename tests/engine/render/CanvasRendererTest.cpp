// Drawing canvases: order, group alpha, masks and text all reach the frame.
#include "engine/core/Application.h"
#include "engine/core/Template.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/FrameBuffer.h"
#include "support/EngineFixture.h"

using namespace nacre;

// Instantiates one canvas from a JSON template, runs a frame, draws it into a 100 x 100 frame
// buffer and reads back single pixels chosen where the children overlap, are masked or hold text.
struct CanvasRendererTest : test::EngineFixture {};

TEST_F(CanvasRendererTest, DrawsImagesInHierarchyOrderWithGroupAlphaAndMasks)
{
    Screen::setResolution(100, 100);
    // Red covers 0 to 50 both ways and Faded 40 to 60, so the two overlap from 40 to 50. Big alone
    // would reach 65 to 105 across and -5 to 35 up, but its parent's mask leaves only 80 to 90
    // across and 10 to 20 up.
    std::string json = R"({"name":"Root","node":{"type":"RectNode"},"components":[{"type":"Canvas"}],"children":[
        {"name":"Red","node":{"type":"RectNode","anchorMin":[0,0],"anchorMax":[0,0],"anchoredPosition":[25,25],"sizeDelta":[50,50]},
         "components":[{"type":"Image","color":[1,0,0,1]}]},
        {"name":"Faded","node":{"type":"RectNode","anchorMin":[0,0],"anchorMax":[0,0],"anchoredPosition":[50,50],"sizeDelta":[20,20]},
         "components":[{"type":"CanvasGroup","alpha":0.5},{"type":"Image","color":[0,0,1,1]}]},
        {"name":"Masked","node":{"type":"RectNode","anchorMin":[0,0],"anchorMax":[0,0],"anchoredPosition":[85,15],"sizeDelta":[10,10]},
         "components":[{"type":"RectMask"}],
         "children":[{"name":"Big","node":{"type":"RectNode","anchorMin":[0.5,0.5],"anchorMax":[0.5,0.5],"sizeDelta":[40,40]},
                      "components":[{"type":"Image","color":[0,1,0,1]}]}]},
        {"name":"Label","node":{"type":"RectNode","anchorMin":[0,1],"anchorMax":[1,1],"anchoredPosition":[0,-15],"sizeDelta":[0,30]},
         "components":[{"type":"Text","text":"HI","fontSize":24,"color":[1,1,1,1]}]}]})";
    std::string error;
    auto t = Template::parse(json, {"canvas.json", "", {}}, &error);
    ASSERT_TRUE(t) << error;
    ASSERT_NE(t->instantiate(), nullptr);
    frames(1);
    FrameBuffer fb(100, 100);
    CanvasRenderer().render(fb);
    EXPECT_EQ(fb.pixel(10, 10), (Color{1, 0, 0, 1}));
    Color over = fb.pixel(45, 45); // half-transparent blue over red
    EXPECT_NEAR(over.r, 0.5f, 0.02f);
    EXPECT_NEAR(over.b, 0.5f, 0.02f);
    EXPECT_EQ(fb.pixel(85, 15), (Color{0, 1, 0, 1}));
    // This point lies inside Big, so only the mask can keep green out of it.
    EXPECT_EQ(fb.pixel(85, 25), (Color{0, 0, 0, 1})); // outside the mask
    // Rows 70 to 99 are the label's strip. Red stops at row 50 and Big is pure green, so red light
    // summed here can come only from the white letters.
    float lit = 0;
    for (int y = 70; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            lit += fb.pixel(x, y).r;
    EXPECT_GT(lit, 20.0f); // the glyphs were rasterised
}
