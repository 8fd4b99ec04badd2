// Lights of the graphics core on the Direct3D 11 back end: the default light, back-end slots
// handed out directional first, then spot, then point lights, slots switched off when their
// light goes, and handles that die with their light.
#include "DrawTestKit.h"

class Lights : public LibraryFixture<Direct3D11>
{
};

TEST_F(Lights, SlotsGoToEnabledLightsByKindAndFreedSlotsAreSwitchedOff)
{
    const int defaultLight = Graphics.Light.DefaultLight;
    GraphicsLightParam param;
    ASSERT_EQ(0, Graphics_Light_GetParam(defaultLight, &param));
    EXPECT_EQ(GRAPHICS_LIGHT_DIRECTIONAL, param.Type);
    EXPECT_NEAR(0.57735, param.Direction[0], 1e-4);
    EXPECT_NEAR(-0.57735, param.Direction[1], 1e-4);
    EXPECT_FLOAT_EQ(2000.0f, param.Range);
    EXPECT_FLOAT_EQ(0.33f, param.Ambient[0]);

    int point = Graphics_Light_Create(GRAPHICS_LIGHT_POINT);
    int directional = Graphics_Light_Create(GRAPHICS_LIGHT_DIRECTIONAL);
    int spot = Graphics_Light_Create(GRAPHICS_LIGHT_SPOT);
    int off = Graphics_Light_Create(GRAPHICS_LIGHT_POINT);
    ASSERT_GE(off, 0);
    ASSERT_EQ(0, Graphics_Light_SetEnable(off, 0));
    ASSERT_EQ(0, Graphics_Light_Update());
    const D3D11DeviceStateCache &s = D3D11StateCache;
    const int expected[4] = {GRAPHICS_LIGHT_DIRECTIONAL, GRAPHICS_LIGHT_DIRECTIONAL, GRAPHICS_LIGHT_SPOT, GRAPHICS_LIGHT_POINT};
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ(expected[slot], s.Light[slot].Type) << slot;
        EXPECT_EQ(1, s.LightEnable[slot]) << slot;
    }
    EXPECT_EQ(0, s.LightEnable[4]);
    EXPECT_EQ(1, Graphics.Light.Table[directional & 0x3FFFF].BackEndSlot);
    EXPECT_EQ(-1, Graphics.Light.Table[off & 0x3FFFF].BackEndSlot);

    // The directional light goes: the others move up and the last slot is switched off.
    ASSERT_EQ(0, Graphics_Light_Delete(directional));
    EXPECT_EQ(-1, Graphics_Light_Delete(directional));
    EXPECT_EQ(-1, Graphics_Light_SetEnable(directional, 1));
    ASSERT_EQ(0, Graphics_Light_Update());
    EXPECT_EQ(GRAPHICS_LIGHT_SPOT, s.Light[1].Type);
    EXPECT_EQ(GRAPHICS_LIGHT_POINT, s.Light[2].Type);
    EXPECT_EQ(0, s.LightEnable[3]);
    EXPECT_EQ(2, Graphics.Light.Table[point & 0x3FFFF].BackEndSlot);

    for (int light : {point, spot, off}) EXPECT_EQ(0, Graphics_Light_Delete(light));
    EXPECT_EQ(-1, Graphics_Light_Create(7));
    ASSERT_EQ(0, Graphics_Light_Update());
    EXPECT_EQ(1, s.LightEnable[0]);
    EXPECT_EQ(0, s.LightEnable[1]);
}
