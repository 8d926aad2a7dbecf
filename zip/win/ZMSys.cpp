// Windows side of the zip component's system services.
#include "zip/ZMSys.h"

#include "zip/ZMMsgStr.h"

#include <windows.h>
#include <winnetwk.h>

#include <algorithm>
#include <vector>

namespace {

// Static initialisation runs on the program's main thread.
const DWORD MainThreadId = GetCurrentThreadId();

// The component's modal dialog, built as an in-memory template: the text, an optional
// password edit and one button per member of the set.
constexpr int IDC_ZMEDIT = 100;
// Button i gets id 200 + i, which keeps the buttons clear of IDCANCEL and of the edit's id.
constexpr int IDB_ZMFIRST = 200;

// Lives on ShowDialog's stack and reaches DialogProc through the dialog's init parameter; Results
// runs parallel to the buttons, and Beep is -1 for a silent dialog.
struct TDialogData {
    const AnsiString* Text;
    AnsiString* Password;
    bool HasEdit;
    std::vector<int> Results; // modal result of each button
    int Beep;
};

// Counts in WORDs, so an odd length means the next item would start off a DWORD boundary, where
// the dialog manager does not look for it.
void AlignDword(std::vector<WORD>& t)
{
    if (t.size() % 2)
        t.push_back(0);
}

void PushText(std::vector<WORD>& t, const WideString& s)
{
    for (char16_t c : s)
        t.push_back(static_cast<WORD>(c));
    t.push_back(0);
}

// Appends one control: the aligned fixed part, the class, the caption and the creation data. The
// caller must count each call in the template's cdit, or the dialog manager reads too few or too
// many items.
void PushItem(std::vector<WORD>& t, DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls,
              const WideString& text)
{
    AlignDword(t);
    DLGITEMTEMPLATE it{};
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    it.id = id;
    const WORD* p = reinterpret_cast<const WORD*>(&it);
    t.insert(t.end(), p, p + sizeof(it) / sizeof(WORD));
    // 0xFFFF says that a predefined class number follows instead of a class name: 0x0080 button,
    // 0x0081 edit, 0x0082 static.
    t.push_back(0xFFFF);
    t.push_back(cls);
    PushText(t, text);
    // Zero bytes of creation data follow; the word must be there even so.
    t.push_back(0);
}

INT_PTR CALLBACK DialogProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Null until WM_INITDIALOG has stored the pointer, because some messages arrive before it.
    // That is why WM_COMMAND tests d before using it.
    auto* d = reinterpret_cast<TDialogData*>(GetWindowLongPtrW(wnd, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(wnd, DWLP_USER, lp);
        d = reinterpret_cast<TDialogData*>(lp);
        if (d->Beep >= 0)
            MessageBeep(static_cast<UINT>(d->Beep));
        if (d->HasEdit) {
            // Having set the focus itself, the procedure must return FALSE; TRUE would let the
            // dialog manager choose the focus.
            SetFocus(GetDlgItem(wnd, IDC_ZMEDIT));
            return FALSE;
        }
        return TRUE;
    case WM_COMMAND: {
        int id = LOWORD(wp);
        if (!d)
            return FALSE;
        int result = 0;
        // Turns the button id back into its modal result: with Results {IDOK, IDCANCEL}, id 201
        // gives index 1 and so IDCANCEL. Escape and the caption's close box send IDCANCEL
        // directly, even when the set has no Cancel button.
        if (id >= IDB_ZMFIRST && id < IDB_ZMFIRST + static_cast<int>(d->Results.size()))
            result = d->Results[id - IDB_ZMFIRST];
        else if (id == IDCANCEL)
            result = IDCANCEL;
        else
            return FALSE;
        // The edit has to be read before the dialog ends, since its window is gone once ShowDialog
        // gets control back. At most 510 characters and a terminator are copied.
        if (d->HasEdit && result == IDOK) {
            wchar_t buf[512] = {};
            GetDlgItemTextW(wnd, IDC_ZMEDIT, buf, 511);
            *d->Password = WideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(buf)));
        }
        EndDialog(wnd, result);
        return TRUE;
    }
    }
    return FALSE;
}

} // namespace

namespace ZMSys {

bool IsMainThread() { return GetCurrentThreadId() == MainThreadId; }

void ProcessMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessage has taken WM_QUIT off the queue, so it is posted again for the outer message
        // loop, which would otherwise never end. The break keeps this loop from fetching the
        // reposted message forever.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

intptr_t GetScreenCursor() { return reinterpret_cast<intptr_t>(GetCursor()); }
void SetScreenCursor(intptr_t cursor) { SetCursor(reinterpret_cast<HCURSOR>(cursor)); }
intptr_t HourGlassCursor() { return reinterpret_cast<intptr_t>(LoadCursorW(nullptr, IDC_WAIT)); }

// A null root makes Windows judge the root of the current directory.
uint32_t DriveTypeOf(const AnsiString& root) { return GetDriveTypeA(root.empty() ? nullptr : root.c_str()); }

AnsiString TempPath()
{
    char buf[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(MAX_PATH, buf);
    return n ? AnsiString(buf, n) : AnsiString();
}

// Only the first three characters of the prefix count. The unique number 0 makes Windows pick a
// free name and also create the empty file, so the caller owns a file on disk and not just a name.
// Failure gives an empty string.
AnsiString TempFileName(const AnsiString& folder, const AnsiString& prefix)
{
    char buf[MAX_PATH + 1] = {};
    if (!GetTempFileNameA(folder.c_str(), prefix.substr(0, 3).c_str(), 0, buf))
        return {};
    return buf;
}

// The program's file name without folder and last extension: "C:\Tools\my.tool.exe" gives
// "my.tool".
AnsiString ApplicationTitle()
{
    char buf[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    AnsiString s(buf, n);
    auto p = s.find_last_of("\\/:");
    if (p != AnsiString::npos)
        s.erase(0, p + 1);
    auto d = s.rfind('.');
    if (d != AnsiString::npos)
        s.erase(d);
    return s;
}

// Zero means no owner window.
intptr_t ApplicationWindow() { return 0; }

// Builds the template in memory, runs it modally and returns the pressed button's result, or 0 for
// Help and when the dialog cannot be created. Password is both the edit's initial text and its
// output.
int32_t ShowDialog(const AnsiString& title, const AnsiString& text, int32_t kind, uint16_t buttons,
                   AnsiString& password)
{
    static const int results[11] = {IDYES, IDNO, IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, 8, 9, 10, 0};
    // Bits 16 to 20 of kind choose the look: 0x120000 gives 0x12, the asterisk. Values outside
    // 0x10 to 0x14 fall back to the exclamation mark; 0x14 is the password dialog, with neither
    // icon nor beep.
    int k = (kind >> 16) & 0x1F;
    if (k < 0x10 || k > 0x14)
        k = 0x10;
    TDialogData d{&text, &password, k == 0x14, {}, -1};
    LPCWSTR icon = nullptr;
    switch (k) {
    case 0x10: icon = IDI_EXCLAMATION; d.Beep = MB_ICONEXCLAMATION; break;
    case 0x11: icon = IDI_HAND; d.Beep = MB_ICONHAND; break;
    case 0x12: icon = IDI_ASTERISK; d.Beep = MB_ICONASTERISK; break;
    case 0x13: icon = IDI_QUESTION; d.Beep = MB_ICONQUESTION; break;
    default: break;
    }
    std::vector<WideString> captions;
    // Bit b selects both results[b] and message 10220 + b, so the two orders must stay in step.
    // Buttons 0x000C has bits 2 and 3 and gives OK, then Cancel.
    for (int b = 0; b <= 10; ++b)
        if (buttons & (1u << b)) {
            d.Results.push_back(results[b]);
            captions.push_back(b < 10 ? AnsiToWide(MessageText(10220 + b)) : AsciiToWide("Help"));
        }
    // Without a known bit there would be no button at all, so a single OK is supplied.
    if (d.Results.empty()) {
        d.Results.push_back(IDOK);
        captions.push_back(AnsiToWide(MessageText(10222)));
    }
    short n = static_cast<short>(d.Results.size());
    // Each button takes 56 units, 50 wide plus a gap of 6. Three need 178 and keep the minimum of
    // 220; four widen the dialog to 234.
    short width = std::max<short>(220, static_cast<short>(n * 56 + 10));
    short textTop = 8, textH = 48;
    short y = static_cast<short>(textTop + textH + 6);
    if (d.HasEdit)
        y = static_cast<short>(y + 18);
    std::vector<WORD> t;
    DLGTEMPLATE dt{};
    dt.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // Must equal the number of items appended below: the text, the icon and edit if present, and n
    // buttons.
    dt.cdit = static_cast<WORD>(1 + (icon ? 1 : 0) + (d.HasEdit ? 1 : 0) + n);
    dt.cx = width;
    dt.cy = static_cast<short>(y + 22);
    const WORD* p = reinterpret_cast<const WORD*>(&dt);
    t.insert(t.end(), p, p + sizeof(dt) / sizeof(WORD));
    t.push_back(0); // menu
    t.push_back(0); // class
    PushText(t, AnsiToWide(title));
    // The point size and font name are expected here because DS_SETFONT is set.
    t.push_back(8);
    PushText(t, AsciiToWide("MS Shell Dlg"));
    short textLeft = icon ? 36 : 8;
    if (icon) {
        AlignDword(t);
        DLGITEMTEMPLATE it{};
        it.style = WS_CHILD | WS_VISIBLE | SS_ICON;
        it.x = 8;
        it.y = 8;
        it.id = 0xFFFF;
        const WORD* q = reinterpret_cast<const WORD*>(&it);
        t.insert(t.end(), q, q + sizeof(it) / sizeof(WORD));
        // The caption is a resource number rather than text: a stock icon's "pointer" is just a
        // small integer, so its low word is the whole id.
        t.push_back(0xFFFF);
        t.push_back(0x0082);
        t.push_back(0xFFFF);
        t.push_back(static_cast<WORD>(reinterpret_cast<uintptr_t>(icon)));
        t.push_back(0);
    }
    // A line feed without a carriage return before it gets one; an existing pair is left as it is.
    WideString wtext;
    for (char c : text) {
        if (c == '\n' && (wtext.empty() || wtext.back() != u'\r'))
            wtext += u'\r';
        wtext += AnsiToWide(std::string(1, c));
    }
    PushItem(t, SS_LEFT, textLeft, textTop, static_cast<short>(width - textLeft - 8), textH, 0xFFFF, 0x0082, wtext);
    if (d.HasEdit)
        PushItem(t, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, textLeft,
                 static_cast<short>(textTop + textH + 4), static_cast<short>(width - textLeft - 8), 12, IDC_ZMEDIT,
                 0x0081, AnsiToWide(password));
    // Right-aligns the row: two buttons in 220 units start at 108 and 164, and the last ends at
    // 214.
    short bx = static_cast<short>(width - n * 56);
    for (short i = 0; i < n; ++i)
        PushItem(t, (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, static_cast<short>(bx + i * 56), y, 50,
                 14, static_cast<WORD>(IDB_ZMFIRST + i), 0x0080, captions[i]);
    INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()),
                                        GetActiveWindow(), DialogProc, reinterpret_cast<LPARAM>(&d));
    // Whatever was in password beforehand must not pass for an answer, so anything but OK empties
    // it, a failed dialog included.
    if (d.HasEdit && r != IDOK)
        password.clear();
    return static_cast<int32_t>(r < 0 ? 0 : r);
}

AnsiString ExpandFileName(const AnsiString& name)
{
    if (name.empty())
        return name;
    char buf[MAX_PATH * 4] = {};
    char* filePart = nullptr;
    DWORD n = GetFullPathNameA(name.c_str(), sizeof(buf), buf, &filePart);
    // A result as large as the buffer is the size needed, not a length, and the buffer then holds
    // no usable path; the name goes back unchanged.
    if (n == 0 || n >= sizeof(buf))
        return name;
    return AnsiString(buf, n);
}

AnsiString ExpandUNCFileName(const AnsiString& name)
{
    AnsiString full = ExpandFileName(name);
    // Only a path with a drive letter can be a mapped one. A local drive, or any other failure of
    // the lookup, falls through to the plain full path.
    if (full.size() >= 3 && full[1] == ':' && full[2] == '\\') {
        std::vector<char> buf(1024);
        DWORD size = static_cast<DWORD>(buf.size());
        if (WNetGetUniversalNameA(full.c_str(), UNIVERSAL_NAME_INFO_LEVEL, buf.data(), &size) == NO_ERROR) {
            // The returned name points into buf, so it is copied into the result before buf is
            // destroyed.
            auto* info = reinterpret_cast<UNIVERSAL_NAME_INFOA*>(buf.data());
            if (info->lpUniversalName)
                return info->lpUniversalName;
        }
    }
    return full;
}

uint32_t GetLogicalDrives() { return ::GetLogicalDrives(); }

bool GetVolumeInfo(const AnsiString& root, AnsiString& label, bool& readOnly)
{
    char name[256] = {};
    DWORD serial = 0, maxLen = 0, flags = 0;
    // Keeps Windows from showing its own error box for a drive without a medium. The old mode is
    // restored before the result is examined, so both outcomes leave it as it was; on failure
    // label and readOnly stay untouched.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
    BOOL ok = GetVolumeInformationA(root.c_str(), name, 255, &serial, &maxLen, &flags, nullptr, 0);
    SetErrorMode(old);
    if (!ok)
        return false;
    label = name;
    readOnly = (flags & 0x00080000) != 0;
    return true;
}

bool FileExists(const AnsiString& name)
{
    DWORD a = GetFileAttributesA(name.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks the directory listing, so folders count too, unlike in FileExists, and a wildcard gives the
// attributes of the first match. -1 means nothing was found.
int32_t FindFileAttr(const AnsiString& name)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(name.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    FindClose(h);
    return static_cast<int32_t>(fd.dwFileAttributes);
}

} // namespace ZMSys
