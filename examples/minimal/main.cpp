// The smallest Orvex game loop: start the library, load what the game needs from its packed
// data, then clear, draw and present every frame until the window is closed, and shut down.
#include <windows.h>
#include <Orvex.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    ChangeWindowMode(1);
    if (Orvex_Startup() < 0) return -1;

    // data.ova (packed from data/ at build time) lies beside the executable; the library
    // reads the files inside it by their plain paths, as if data/ were there.
    char text[256] = {};
    long long size = ReadFileToBuffer(L"data\\greeting.txt", text, sizeof text - 1);
    wchar_t line[300] = L"greeting: ";
    int n = 10;
    for (int i = 0; i < size && text[i] && text[i] != '\r' && text[i] != '\n'; ++i)
        line[n++] = static_cast<wchar_t>(static_cast<unsigned char>(text[i])); // the file is ASCII
    line[n++] = L'\n';
    AddLogText(size < 0 ? L"greeting: data\\greeting.txt could not be read\n" : line);
    int picture = CreateGraphFromFile(L"data\\picture.bmp");
    AddLogText(picture < 0 ? L"picture: data\\picture.bmp could not be loaded\n" : L"picture: loaded\n");

    SelectTargetScreen(SCREEN_ID_BACK);
    while (PumpMessages() == 0)
    {
        ClearTargetScreen(nullptr);
        PutGraph(picture, 64, 64);                               // its top-left corner
        FillRectangle(200, 64, 328, 128, 0xFF3080F0);            // 0xAARRGGBB
        PresentScreen();
    }

    ReleaseGraph(picture);
    Orvex_Shutdown();
    return 0;
}
