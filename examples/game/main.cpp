// Starfall (流星迎撃): meteors fall on a small planet; shoot them before they reach its rim.
// A whole game in one file, to copy from: a loading screen while the data loads in the
// background, a title, play and a game-over screen joined by a rule transition, sprites cut
// from one sheet, shapes, outlined text in Japanese and Latin, effects that overlap
// themselves, streamed music with a loop, keyboard, mouse and pad, a fixed 60 frames a
// second, and a high score kept in a file beside the executable.
// Its data (pictures, sounds, music) is made by make_data.py and packed into data.ova.
#include <windows.h>
#include <Orvex.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <initializer_list>

namespace {

const int kScreenW = 640, kScreenH = 480;
const float kRimY = 450.0f;          // where the planet's atmosphere begins (background.png)
const float kShipY = 410.0f;
const float kShipSpeed = 5.0f;       // pixels a frame
const float kBulletSpeed = 10.0f;
const int kFireInterval = 7;         // frames between shots while fire is held
const int kLives = 3;
const int kTransitionFrames = 45;
const int kGameOverPause = 60;       // frames the game-over screen takes no key
const wchar_t kHighScoreFile[] = L"highscore.txt";

// Tiles of data\sheet.png, cut by CreateGraphTiles in reading order.
enum Tile { kTileShip, kTileShipFlame, kTileBullet, kTileRock, kTileStone, kTileGlow,
            kTileBlast0, kTileBlastNum = 6, kTileNum = kTileBlast0 + kTileBlastNum };
const int kSheetColumns = 6, kSheetRows = 2, kTileSize = 32;

struct Assets   // every handle -1 until made, so that a half-made set releases cleanly
{
    int Tiles[kTileNum] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int Sheet = -1, Background = -1, Rule = -1;           // pictures
    int Shot = -1, Boom = -1, Hurt = -1, Music = -1;      // sounds
    int TitleFont = -1, ScoreFont = -1, TextFont = -1;    // fonts
};

struct Bullet { float X, Y; bool Live; };
struct Meteor { float X, Y, VX, VY, Angle, Spin, Scale; int Hp, Tile; bool Live; };
struct Blast { float X, Y, Scale; int Age; bool Live; };   // explosion animation
struct Spark { float X, Y, VX, VY; int Life; };            // shapes thrown by a hit
struct Star { float X, Y, Speed; };

enum class Scene { Title, Play, GameOver };

const int kBulletMax = 24, kMeteorMax = 32, kBlastMax = 24, kSparkMax = 160, kStarNum = 90;

struct Game
{
    Scene Now = Scene::Title;
    Scene Next = Scene::Title;
    bool ChangeScene = false;
    int Frame = 0;            // frames since the scene began
    float ShipX = kScreenW / 2.0f;
    float ShipTargetX = -1;   // where the mouse asked the ship to go, or -1
    int FireCooldown = 0, Lives = kLives, Invulnerable = 0, Shake = 0;
    int OverFor = 0;          // frames since the last life went
    int Score = 0, HighScore = 0, NextMeteor = 0, MeteorsSent = 0;
    bool NewRecord = false;
    Bullet Bullets[kBulletMax];
    Meteor Meteors[kMeteorMax];
    Blast Blasts[kBlastMax];
    Spark Sparks[kSparkMax];
    int SparkNext = 0;
    Star Stars[kStarNum];
};

// A small fixed-sequence generator: every game plays the same way for the same input.
std::uint32_t g_random = 0x1234567u;
float Random01()
{
    g_random ^= g_random << 13;
    g_random ^= g_random >> 17;
    g_random ^= g_random << 5;
    return static_cast<float>(g_random >> 8) / 16777216.0f;
}
float RandomRange(float low, float high) { return low + (high - low) * Random01(); }

void Log(const wchar_t *format, int a = 0, int b = 0)
{
    wchar_t line[200];
    std::swprintf(line, sizeof line / sizeof line[0], format, a, b);
    AddLogText(line);
}

// ---- Controls: keyboard, mouse and pad read once a frame into one picture of intent ----

struct Controls
{
    float Move = 0;          // -1 left .. 1 right (keys or pad)
    bool Steered = false;    // a direction key or the pad was just taken up: it steers now
    int MouseX = -1;         // the cursor's x when the mouse moved this frame, else -1
    bool FireHeld = false;
    int FirePresses = 0;     // presses and clicks this frame, however short
    bool Confirm = false;    // start / continue
    bool Back = false;
};

int g_lastMouseX = -1, g_lastMouseY = -1;
unsigned int g_lastPadButtons = 0;

Controls ReadControls()
{
    Controls c;
    if (IsKeyDown(KEY_CODE_LEFT) || IsKeyDown(KEY_CODE_A)) c.Move -= 1;
    if (IsKeyDown(KEY_CODE_RIGHT) || IsKeyDown(KEY_CODE_D)) c.Move += 1;
    for (int key : {KEY_CODE_LEFT, KEY_CODE_RIGHT, KEY_CODE_A, KEY_CODE_D})
        if (CountKeyPresses(key) > 0) c.Steered = true;
    // CountKeyPresses sees a tap that went down and up between two frames; IsKeyDown would not.
    const int presses = CountKeyPresses(KEY_CODE_SPACE) + CountKeyPresses(KEY_CODE_Z);
    c.FirePresses = presses;
    c.FireHeld = IsKeyDown(KEY_CODE_SPACE) || IsKeyDown(KEY_CODE_Z);
    c.Confirm = presses > 0;
    c.Back = CountKeyPresses(KEY_CODE_ESCAPE) > 0;

    int x, y, button;
    QueryMousePosition(&x, &y);
    if ((x != g_lastMouseX || y != g_lastMouseY) && g_lastMouseX >= 0) c.MouseX = x;
    g_lastMouseX = x;
    g_lastMouseY = y;
    while (TakeMouseClick(&button, &x, &y) == 0)   // every click of the frame, oldest first
        if (button == MOUSE_BUTTON_LEFT) { ++c.FirePresses; c.Confirm = true; }
    if (QueryMouseButtons() & MOUSE_BUTTON_LEFT) c.FireHeld = true;

    OrvexPadState pad;
    if (QueryPadCount() > 0 && QueryPadState(1, &pad) == 0)
    {
        const unsigned int pressed = pad.Buttons & ~g_lastPadButtons;
        g_lastPadButtons = pad.Buttons;
        if (pad.Buttons & PAD_LEFT) c.Move -= 1;
        if (pad.Buttons & PAD_RIGHT) c.Move += 1;
        c.Move += pad.X / 1000.0f;
        if ((pressed & (PAD_LEFT | PAD_RIGHT)) || pad.X < -300 || pad.X > 300) c.Steered = true;
        if (pad.Buttons & PAD_BUTTON(0)) c.FireHeld = true;                  // A
        if (pressed & PAD_BUTTON(0)) { ++c.FirePresses; c.Confirm = true; }
        if (pressed & PAD_BUTTON(7)) c.Confirm = true;                         // Start
        if (pressed & PAD_BUTTON(6)) c.Back = true;                            // Back
    }
    if (c.Move < -1) c.Move = -1;
    if (c.Move > 1) c.Move = 1;
    return c;
}

// ---- The high score, in a text file beside the executable ----

void HighScorePath(wchar_t *path, int units)
{
    const int folder = QueryApplicationFolder(path, units);
    if (folder < 0 || folder + static_cast<int>(sizeof kHighScoreFile / sizeof(wchar_t)) > units)
        path[0] = L'\0';
    else
        std::swprintf(path + folder, units - folder, L"%ls", kHighScoreFile);
}

int HighScore_Load()
{
    wchar_t path[MAX_PATH];
    HighScorePath(path, MAX_PATH);
    int score = 0;
    if (FILE *f = _wfopen(path, L"r"))
    {
        if (std::fscanf(f, "%d", &score) != 1 || score < 0) score = 0;
        std::fclose(f);
    }
    return score;
}

// Written to a new file first and then moved over the old one, so that a crash or a full disk
// midway never leaves a broken high score behind.
void HighScore_Save(int score)
{
    wchar_t path[MAX_PATH], temporary[MAX_PATH + 4];
    HighScorePath(path, MAX_PATH);
    std::swprintf(temporary, MAX_PATH + 4, L"%ls.new", path);
    FILE *f = _wfopen(temporary, L"w");
    bool ok = f && std::fprintf(f, "%d\n", score) > 0;
    if (f) ok = std::fclose(f) == 0 && ok;
    if (ok && MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) return;
    DeleteFileW(temporary);
    Log(L"game: the high score could not be written\n");
}

// ---- Loading: everything goes to the background loader while a progress bar is drawn ----

void DrawLoading(int done, int total)
{
    ClearTargetScreen(nullptr);
    SetBlendKind(BLEND_KIND_NONE, 255);
    const int x0 = 170, x1 = 470, y = 260;
    FillRectangle(x0 - 2, y - 2, x1 + 2, y + 14, 0xFF5060A0);
    FillRectangle(x0, y, x1, y + 12, 0xFF101828);
    FillRectangle(x0, y, x0 + (x1 - x0) * done / (total > 0 ? total : 1), y + 12, 0xFF60D0FF);
    PutText(FONT_DEFAULT, x0, y - 30, L"読み込み中… Loading", 0xFFFFFFFF);
}

// What the game loads, and into which handle: pictures, effects decoded whole, and the music,
// decoded while it plays.
enum LoadKind { kPicture, kEffect, kMusic };
struct LoadItem { const wchar_t *Path; LoadKind Kind; int Assets::*Handle; };
const LoadItem kLoads[] = {
    {L"data\\sheet.png", kPicture, &Assets::Sheet},
    {L"data\\background.png", kPicture, &Assets::Background},
    {L"data\\rule.png", kPicture, &Assets::Rule},
    {L"data\\shot.wav", kEffect, &Assets::Shot},
    {L"data\\boom.wav", kEffect, &Assets::Boom},
    {L"data\\hurt.wav", kEffect, &Assets::Hurt},
    {L"data\\music.ogg", kMusic, &Assets::Music},
};

// 1 when everything is loaded, 0 when the window was closed meanwhile, -1 when a file is
// missing or damaged (the log names it).
int LoadAssets(Assets &a)
{
    SetAsyncLoading(1);   // from here the Create functions return at once and load behind
    for (const LoadItem &item : kLoads)
        a.*item.Handle = item.Kind == kPicture ? CreateGraphFromFile(item.Path)
                       : CreateSoundFromFile(item.Path, item.Kind == kMusic ? SOUND_FLAG_STREAM : 0);
    SetAsyncLoading(0);

    const int total = QueryPendingLoads();
    for (int pending = total; pending > 0; pending = QueryPendingLoads())
    {
        if (PumpMessages() < 0) return 0;
        DrawLoading(total - pending, total);
        PresentScreen();
    }
    bool ok = true;
    for (const LoadItem &item : kLoads)
    {
        if (a.*item.Handle >= 0 && IsHandleReady(a.*item.Handle) == 1) continue;
        wchar_t line[200];
        std::swprintf(line, 200, L"game: %ls could not be loaded\n", item.Path);
        AddLogText(line);
        ok = false;
    }
    if (ok && CreateGraphTiles(a.Sheet, kSheetColumns, kSheetRows, kTileSize, kTileSize, a.Tiles) < 0)
    {
        Log(L"game: the sheet could not be cut into tiles\n");
        ok = false;
    }
    return ok ? 1 : -1;
}

void ReleaseAssets(Assets &a)
{
    for (int tile : a.Tiles) if (tile >= 0) ReleaseGraph(tile);
    for (int graph : {a.Sheet, a.Background, a.Rule}) if (graph >= 0) ReleaseGraph(graph);
    for (int sound : {a.Shot, a.Boom, a.Hurt, a.Music}) if (sound >= 0) ReleaseSound(sound);
    for (int font : {a.TitleFont, a.ScoreFont, a.TextFont}) if (font >= 0) ReleaseFontFace(font);
}

// ---- Play ----

void StartPlay(Game &g)
{
    g.ShipX = kScreenW / 2.0f;
    g.ShipTargetX = -1;
    g.FireCooldown = g.Invulnerable = g.Shake = 0;
    g.Lives = kLives;
    g.Score = g.MeteorsSent = 0;
    g.NextMeteor = 60;
    g.NewRecord = false;
    for (Bullet &b : g.Bullets) b.Live = false;
    for (Meteor &m : g.Meteors) m.Live = false;
    for (Blast &b : g.Blasts) b.Live = false;
    for (Spark &s : g.Sparks) s.Life = 0;
}

void SpawnMeteor(Game &g)
{
    for (Meteor &m : g.Meteors)
    {
        if (m.Live) continue;
        // Later meteors come faster, and some are big ones that take three hits. The first one
        // of a game falls slowly straight on the ship's starting place: a new player scores
        // at once.
        const bool first = g.MeteorsSent == 0;
        const float pace = 1.0f + g.MeteorsSent / 25.0f;
        const bool big = !first && Random01() < 0.25f;
        m.X = first ? kScreenW / 2.0f : RandomRange(30, kScreenW - 30);
        m.Y = -30;
        m.VX = first ? 0 : RandomRange(-0.6f, 0.6f);
        m.VY = first ? 0.7f : RandomRange(0.8f, 1.3f) * (pace < 2.5f ? pace : 2.5f);
        m.Angle = RandomRange(0, 6.28f);
        m.Spin = RandomRange(-0.05f, 0.05f);
        m.Scale = big ? 1.6f : 1.0f;
        m.Hp = big ? 3 : 1;
        m.Tile = big ? kTileStone : kTileRock;
        m.Live = true;
        ++g.MeteorsSent;
        return;
    }
}

void AddBlast(Game &g, const Assets &a, float x, float y, float scale)
{
    for (Blast &b : g.Blasts)
        if (!b.Live) { b = Blast{x, y, scale, 0, true}; break; }
    for (int i = 0; i < 14; ++i)
    {
        Spark &s = g.Sparks[g.SparkNext];
        g.SparkNext = (g.SparkNext + 1) % kSparkMax;
        const float angle = RandomRange(0, 6.28f), speed = RandomRange(1, 4) * scale;
        s = Spark{x, y, std::cos(angle) * speed, std::sin(angle) * speed, static_cast<int>(RandomRange(20, 40))};
    }
    StartSound(a.Boom, 0);   // a new voice even while the last blast still sounds
}

void LoseLife(Game &g, const Assets &a)
{
    --g.Lives;
    g.Shake = 20;
    g.Invulnerable = 90;
    StartSound(a.Hurt, 0);
}

void UpdatePlay(Game &g, const Assets &a, const Controls &c)
{
    // The ship: keys and pad steer it, a mouse move sets a place for it to fly to. Whichever
    // was taken up last wins (a key is judged by its press, not by its held state).
    if (c.Steered) g.ShipTargetX = -1;
    if (c.MouseX >= 0) g.ShipTargetX = static_cast<float>(c.MouseX);
    float dx = c.Move * kShipSpeed;
    if (g.ShipTargetX >= 0)
    {
        dx = g.ShipTargetX - g.ShipX;
        if (dx > kShipSpeed) dx = kShipSpeed;
        if (dx < -kShipSpeed) dx = -kShipSpeed;
    }
    if (g.Lives > 0) g.ShipX += dx;
    if (g.ShipX < 16) g.ShipX = 16;
    if (g.ShipX > kScreenW - 16) g.ShipX = kScreenW - 16.0f;

    if (g.FireCooldown > 0) --g.FireCooldown;
    if ((c.FireHeld || c.FirePresses > 0) && g.FireCooldown == 0 && g.Lives > 0)
    {
        for (Bullet &b : g.Bullets)
            if (!b.Live) { b = Bullet{g.ShipX, kShipY - 14, true}; break; }
        StartSound(a.Shot, 0);
        g.FireCooldown = kFireInterval;
    }
    for (Bullet &b : g.Bullets)
        if (b.Live && (b.Y -= kBulletSpeed) < -16) b.Live = false;

    // Meteors come more often as the game goes on.
    if (--g.NextMeteor <= 0 && g.Lives > 0)
    {
        SpawnMeteor(g);
        const int gap = 150 - g.MeteorsSent * 4;
        g.NextMeteor = gap > 30 ? gap : 30;
    }
    for (Meteor &m : g.Meteors)
    {
        if (!m.Live) continue;
        m.X += m.VX;
        m.Y += m.VY;
        m.Angle += m.Spin;
        if (m.X < 20 || m.X > kScreenW - 20) m.VX = -m.VX;
        const float radius = 12 * m.Scale;
        for (Bullet &b : g.Bullets)
        {
            if (!b.Live || std::fabs(b.X - m.X) > radius + 3 || std::fabs(b.Y - m.Y) > radius + 8) continue;
            b.Live = false;
            if (--m.Hp > 0) { AddBlast(g, a, b.X, b.Y, 0.5f); continue; }
            m.Live = false;
            g.Score += m.Scale > 1 ? 30 : 10;
            AddBlast(g, a, m.X, m.Y, m.Scale);
            break;
        }
        if (!m.Live || g.Lives <= 0) continue;
        const float sx = m.X - g.ShipX, sy = m.Y - kShipY;
        if (g.Invulnerable == 0 && sx * sx + sy * sy < (radius + 10) * (radius + 10))
        {
            m.Live = false;
            AddBlast(g, a, m.X, m.Y, m.Scale);
            LoseLife(g, a);
        }
        else if (m.Y + radius * 0.5f > kRimY)
        {
            m.Live = false;
            AddBlast(g, a, m.X, kRimY, m.Scale * 1.3f);
            LoseLife(g, a);
        }
    }
    if (g.Invulnerable > 0) --g.Invulnerable;
    if (g.Shake > 0) --g.Shake;

    // The last life gone: the blasts play out for a second, then the game-over screen.
    if (g.Lives > 0) g.OverFor = 0;
    else if (++g.OverFor == 60)
    {
        if (g.Score > g.HighScore)
        {
            g.HighScore = g.Score;
            g.NewRecord = true;
            HighScore_Save(g.Score);
        }
        Log(L"game: game over, score %d, high score %d\n", g.Score, g.HighScore);
        g.Next = Scene::GameOver;
        g.ChangeScene = true;
    }
    if (c.Back) { g.Next = Scene::Title; g.ChangeScene = true; }
}

// Effects that run on every screen: stars, blasts, sparks.
void UpdateEffects(Game &g)
{
    for (Star &s : g.Stars)
        if ((s.Y += s.Speed) > kScreenH) { s.Y -= kScreenH; s.X = RandomRange(0, kScreenW); }
    for (Blast &b : g.Blasts)
        if (b.Live && ++b.Age >= kTileBlastNum * 4) b.Live = false;
    for (Spark &s : g.Sparks)
        if (s.Life > 0) { s.X += s.VX; s.Y += s.VY; s.VX *= 0.96f; s.VY *= 0.96f; --s.Life; }
}

// ---- Drawing ----

void PutCentred(int font, float y, const wchar_t *text, unsigned int argb, unsigned int outline)
{
    float width = 0;
    MeasureText(font, text, 0, &width, nullptr);
    const float x = (kScreenW - width) / 2;
    if (outline) PutTextOutlined(font, x, y, text, argb, outline);
    else PutText(font, x, y, text, argb);
}

void DrawSpace(const Game &g, const Assets &a, float shakeX, float shakeY)
{
    SetBlendKind(BLEND_KIND_NONE, 255);
    PutGraph(a.Background, shakeX, shakeY);
    // Stars: three depths of little squares, the near ones brighter.
    SetBlendKind(BLEND_KIND_ADD, 255);
    for (const Star &s : g.Stars)
    {
        const int size = s.Speed > 1.2f ? 2 : 1;
        const unsigned int level = s.Speed > 1.2f ? 0xFF : (s.Speed > 0.6f ? 0xA0 : 0x60);
        const int x = static_cast<int>(s.X + shakeX), y = static_cast<int>(s.Y + shakeY);
        if (y < kRimY - 4) FillRectangle(x, y, x + size, y + size, 0xFF000000u | level << 16 | level << 8 | level);
    }
}

void DrawEffects(const Game &g, const Assets &a, float ox, float oy)
{
    SetBlendKind(BLEND_KIND_ALPHA, 255);
    for (const Blast &b : g.Blasts)
        if (b.Live) PutGraphRotated(a.Tiles[kTileBlast0 + b.Age / 4], b.X + ox, b.Y + oy, b.Scale * 1.6f, b.Age * 0.1f);
    SetBlendKind(BLEND_KIND_ADD, 255);
    for (const Spark &s : g.Sparks)
        if (s.Life > 0) FillCircle(s.X + ox, s.Y + oy, 1.0f + s.Life / 20.0f, 0xFFFFA040);
}

void DrawPlay(const Game &g, const Assets &a)
{
    const float ox = g.Shake ? RandomRange(-3, 3) * g.Shake / 10 : 0;
    const float oy = g.Shake ? RandomRange(-3, 3) * g.Shake / 10 : 0;
    DrawSpace(g, a, ox, oy);

    // The planet's shield glows along its rim, thinner with each life lost.
    SetBlendKind(BLEND_KIND_ADD, 160);
    for (int i = 0; i < g.Lives; ++i)
        StrokeLine(0, kRimY - 2 - i * 3 + oy, kScreenW, kRimY - 2 - i * 3 + oy, 0xFF3090FF, 2);

    SetBlendKind(BLEND_KIND_ALPHA, 255);
    for (const Bullet &b : g.Bullets)
        if (b.Live) PutGraph(a.Tiles[kTileBullet], b.X - 16 + ox, b.Y - 16 + oy);
    for (const Meteor &m : g.Meteors)
        if (m.Live) PutGraphRotated(a.Tiles[m.Tile], m.X + ox, m.Y + oy, m.Scale, m.Angle);
    // The ship blinks while it cannot be hit; its flame flickers every few frames.
    if (g.Lives > 0 && (g.Invulnerable / 4) % 2 == 0)
    {
        SetBlendKind(BLEND_KIND_ADD, 90);
        PutGraphScaled(a.Tiles[kTileGlow], g.ShipX - 24 + ox, kShipY - 10 + oy, g.ShipX + 24 + ox, kShipY + 30 + oy);
        SetBlendKind(BLEND_KIND_ALPHA, 255);
        PutGraph(a.Tiles[(g.Frame / 4) % 2 ? kTileShipFlame : kTileShip], g.ShipX - 16 + ox, kShipY - 16 + oy);
    }
    DrawEffects(g, a, ox, oy);

    // The score outlined so that it reads over anything; lives as little ships.
    SetBlendKind(BLEND_KIND_ALPHA, 255);
    PutTextFormatted(a.ScoreFont, 14, 8, 0xFFFFFFFF, L"SCORE %d", g.Score);
    PutTextFormatted(a.TextFont, 16, 42, 0xFFB0C8FF, L"ハイスコア %d", g.HighScore > g.Score ? g.HighScore : g.Score);
    for (int i = 0; i < g.Lives; ++i)
        PutGraphScaled(a.Tiles[kTileShip], kScreenW - 34.0f - i * 26, 10, kScreenW - 12.0f - i * 26, 32);
}

void DrawTitle(const Game &g, const Assets &a)
{
    DrawSpace(g, a, 0, 0);
    SetBlendKind(BLEND_KIND_ALPHA, 255);
    PutGraphRotated(a.Tiles[kTileStone], 560, 350, 3.0f, g.Frame * 0.004f);
    PutGraphRotated(a.Tiles[kTileRock], 80, 370, 1.6f, -g.Frame * 0.01f);
    PutCentred(a.TitleFont, 90, L"STARFALL", 0xFFFFE070, 0xFF802000);
    PutCentred(a.ScoreFont, 180, L"流星迎撃 ― 星を守れ", 0xFFFFFFFF, 0xFF203060);
    wchar_t line[64];
    std::swprintf(line, 64, L"ハイスコア  %d", g.HighScore);
    PutCentred(a.TextFont, 240, line, 0xFFB0C8FF, 0);
    if ((g.Frame / 30) % 2 == 0)
        PutCentred(a.ScoreFont, 300, L"PRESS SPACE / CLICK", 0xFFFFFFFF, 0xFF000000);
    PutCentred(a.TextFont, 420, L"← → / マウス: 移動    スペース / クリック / パッド A: 発射", 0xFFC0C0D0, 0);
}

void DrawGameOver(const Game &g, const Assets &a)
{
    DrawSpace(g, a, 0, 0);
    DrawEffects(g, a, 0, 0);
    SetBlendKind(BLEND_KIND_ALPHA, 150);
    FillRectangle(0, 120, kScreenW, 330, 0xFF000010);
    SetBlendKind(BLEND_KIND_ALPHA, 255);
    PutCentred(a.TitleFont, 130, L"GAME OVER", 0xFFFF4040, 0xFF300000);
    PutCentred(a.ScoreFont, 220, L"ゲームオーバー", 0xFFFFFFFF, 0xFF600000);
    wchar_t line[64];
    std::swprintf(line, 64, L"SCORE %d   ハイスコア %d", g.Score, g.HighScore);
    PutCentred(a.ScoreFont, 265, line, 0xFFFFFFFF, 0xFF000000);
    if (g.NewRecord && (g.Frame / 20) % 2 == 0) PutCentred(a.TextFont, 305, L"新記録! NEW RECORD", 0xFFFFE070, 0);
    if (g.Frame > kGameOverPause) PutCentred(a.ScoreFont, 390, L"タイトルへ: SPACE / CLICK", 0xFFFFFFFF, 0xFF000000);
}

// ---- Scenes and the transition between them ----

void EnterScene(Game &g, Scene scene)
{
    g.Now = scene;
    g.Frame = 0;
    g.ChangeScene = false;
    if (scene == Scene::Play) StartPlay(g);
}

// Said once a screen has taken over (its transition over): the log tells where the game is.
void LogScene(Scene scene)
{
    Log(scene == Scene::Title ? L"game: title\n" : scene == Scene::Play ? L"game: play\n" : L"game: game over screen\n");
}

void UpdateScene(Game &g, const Assets &a, const Controls &c, bool &quit)
{
    switch (g.Now)
    {
    case Scene::Title:
        if (c.Confirm) { g.Next = Scene::Play; g.ChangeScene = true; }
        if (c.Back) quit = true;
        break;
    case Scene::Play:
        UpdatePlay(g, a, c);
        break;
    case Scene::GameOver:   // a short pause first, so that a held fire key does not skip it
        if (g.Frame > kGameOverPause && (c.Confirm || c.Back)) { g.Next = Scene::Title; g.ChangeScene = true; }
        break;
    }
    UpdateEffects(g);
    ++g.Frame;
}

void DrawScene(const Game &g, const Assets &a)
{
    if (g.Now == Scene::Title) DrawTitle(g, a);
    else if (g.Now == Scene::Play) DrawPlay(g, a);
    else DrawGameOver(g, a);
}

int Run()
{
    Assets a;
    // Fonts first: the loading screen writes with them. Null: the system's UI font, which
    // falls back to a Japanese font for kana and kanji.
    a.TitleFont = CreateFontFace(nullptr, 72, 800, FONT_FLAG_OUTLINE);
    a.ScoreFont = CreateFontFace(nullptr, 26, 700, FONT_FLAG_OUTLINE);
    a.TextFont = CreateFontFace(nullptr, 18, 400, 0);
    const bool fonts = a.TitleFont >= 0 && a.ScoreFont >= 0 && a.TextFont >= 0;
    if (!fonts) Log(L"game: the fonts could not be made\n");
    const int loaded = fonts ? LoadAssets(a) : -1;
    if (loaded <= 0)
    {
        ReleaseAssets(a);
        return loaded;
    }

    static Game g;   // big arrays: not on the stack
    for (Star &s : g.Stars) s = Star{RandomRange(0, kScreenW), RandomRange(0, kScreenH), RandomRange(0.2f, 1.8f)};
    g.HighScore = HighScore_Load();
    Log(L"game: high score %d\n", g.HighScore);
    StartSound(a.Music, 1);   // loops between the LOOPSTART and LOOPLENGTH marks of music.ogg
    EnterScene(g, Scene::Title);
    LogScene(g.Now);

    // The last frame of the screen being left, uncovered in the order of the rule picture.
    const int previous = CreateScreenGraph(kScreenW, kScreenH, 0);
    int transition = 0;
    bool quit = false;
    while (!quit && PumpMessages() == 0)
    {
        const Controls c = ReadControls();
        if (transition == 0) UpdateScene(g, a, c, quit);
        else UpdateEffects(g);   // the new screen waits for the wipe, its stars still move

        ClearTargetScreen(nullptr);
        DrawScene(g, a);
        if (transition > 0)
        {
            PutGraphWithRule(previous, 0, 0, a.Rule, 255 * transition / kTransitionFrames, 40);
            if (--transition == 0) LogScene(g.Now);
        }
        if (g.ChangeScene)
        {
            const bool wipe = previous >= 0 && CopyTargetToGraph(0, 0, kScreenW, kScreenH, previous) == 0;
            EnterScene(g, g.Next);
            if (wipe) transition = kTransitionFrames;
            else LogScene(g.Now);
        }
        PresentScreen();   // waits for the frame's turn: SetFrameRate(60)
    }

    StopSound(a.Music);
    if (previous >= 0) ReleaseGraph(previous);
    ReleaseAssets(a);
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    ChangeWindowMode(1);
    SetWindowTitle(L"Starfall");
    if (Orvex_Startup() < 0) return -1;
    SetFrameRate(60);   // a fixed step: the game moves by one frame's worth each frame
    SetFilterKind(FILTER_KIND_LINEAR);   // smooth edges on turned and scaled sprites
    const int result = Run();
    Orvex_Shutdown();
    return result;
}
