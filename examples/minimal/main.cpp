// The smallest Orvex game loop: start the library, read a line from the packed data, then
// clear and present every frame until the window is closed, and shut down.
#include <windows.h>
#include <Orvex.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    ChangeWindowMode(1);
    if (Orvex_Startup() < 0) return -1;

    // data.ova (packed from data/ at build time) lies beside the executable; the library
    // reads a file inside it by its plain path, as if data/ were there.
    char text[256] = {};
    long long size = ReadFileToBuffer(L"data\\greeting.txt", text, sizeof text - 1);
    wchar_t line[300] = L"greeting: ";
    int n = 10;
    for (long long i = 0; i < size && i < static_cast<long long>(sizeof text - 1) && text[i] != '\n'; ++i)
        line[n++] = static_cast<wchar_t>(static_cast<unsigned char>(text[i])); // the file is ASCII
    line[n++] = L'\n';
    AddLogText(size < 0 ? L"greeting: data\\greeting.txt could not be read\n" : line);

    SelectTargetScreen(SCREEN_ID_BACK);
    while (PumpMessages() == 0)
    {
        ClearTargetScreen(nullptr);
        PresentScreen();
    }

    Orvex_Shutdown();
    return 0;
}
