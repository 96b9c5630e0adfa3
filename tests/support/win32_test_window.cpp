// A small Windows program of the tests' own: a top-level window the platform backend can list,
// capture, follow and watch.
//   win32_test_window TITLE RRGGBB [--owned TITLE] [--untitled] [--size WxH] [--pos X,Y]
// The client area is filled with the colour, with a white square of 40 pixels in its top-left
// corner. A posted WM_APP + 1 with an RGB value in wParam repaints it in that colour. The
// window's handle is printed on the first line of standard output once it is shown.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr UINT kRepaintIn = WM_APP + 1;
COLORREF g_colour = RGB(0, 0, 0);

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        HBRUSH fill = CreateSolidBrush(g_colour);
        FillRect(dc, &client, fill);
        DeleteObject(fill);
        RECT square{0, 0, 40, 40};
        FillRect(dc, &square, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    }
    case kRepaintIn:
        g_colour = COLORREF(wParam);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 3)
        return 2;
    const std::wstring title = argv[1];
    const unsigned long rgb = std::wcstoul(argv[2], nullptr, 16);
    g_colour = RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
    std::wstring ownedTitle;
    bool untitled = false;
    int x = 80;
    int y = 60;
    int width = 360;
    int height = 260;
    for (int i = 3; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--owned") == 0 && i + 1 < argc)
            ownedTitle = argv[++i];
        else if (std::wcscmp(argv[i], L"--untitled") == 0)
            untitled = true;
        else if (std::wcscmp(argv[i], L"--size") == 0 && i + 1 < argc)
            std::swscanf(argv[++i], L"%dx%d", &width, &height);
        else if (std::wcscmp(argv[i], L"--pos") == 0 && i + 1 < argc)
            std::swscanf(argv[++i], L"%d,%d", &x, &y);
    }

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = L"QuillmereTestTarget";
    RegisterClassExW(&windowClass);

    HWND window = CreateWindowExW(0, L"QuillmereTestTarget", untitled ? L"" : title.c_str(),
                                  WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                                  instance, nullptr);
    if (window == nullptr)
        return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    if (!ownedTitle.empty()) {
        HWND owned =
            CreateWindowExW(0, L"QuillmereTestTarget", ownedTitle.c_str(), WS_OVERLAPPEDWINDOW, 120,
                            100, 200, 150, window, nullptr, instance, nullptr);
        ShowWindow(owned, SW_SHOWNORMAL);
    }
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    std::fflush(stdout);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
