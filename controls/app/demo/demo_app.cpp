// A window program on the skeleton, for looking at it: a main form with a path field whose
// hint shows the library's hint window, a gradient band, an animated picture, the About item
// in the system menu and dropped files. "--tour" shows the hint and then the About box.
#include "controls/app/xMainForm.h"
#include "controls/xComboEdit.h"
#include "controls/xGradient.h"
#include "controls/xGraphics.h"
#include "controls/xImageEx.h"
#include "ui/ExtCtrls.h"

namespace {

// A small animated GIF: a square that walks round a 24 × 24 screen, frame by frame.
std::vector<uint8_t> WalkingSquareGif()
{
    // Header, logical screen 24 × 24 with a global table of four colours, then the colours.
    static const uint8_t head[] = {'G', 'I', 'F', '8', '9', 'a', 24, 0, 24, 0, 0x81, 0, 0,
                                   255, 255, 255, 200, 40, 40, 40, 140, 60, 30, 80, 200};
    std::vector<uint8_t> out(std::begin(head), std::end(head));
    const int corners[4][2] = {{0, 0}, {12, 0}, {12, 12}, {0, 12}};
    // Every frame is the same 12 × 12 square, placed at the next corner clockwise from the top
    // left.
    for (int f = 0; f < 4; ++f) {
        out.insert(out.end(), {0x21, 0xF9, 4, 2 << 2, 25, 0, 0, 0}); // restore to background, 250 ms
        out.push_back(0x2C);
        out.insert(out.end(), {uint8_t(corners[f][0]), 0, uint8_t(corners[f][1]), 0, 12, 0, 12, 0, 0});
        out.push_back(2); // minimum code size: clear 4, end 5, literal codes of 3 bits
        std::vector<uint8_t> data;
        // Codes are packed lowest bit first: acc holds the bits not yet written and bits counts
        // them, below 8 between calls. In the first frame the codes 4, 1, 1 give 4 + 8 + 64 = 76
        // in 9 bits, so the byte 76 goes out and one bit stays.
        uint32_t acc = 0;
        int bits = 0;
        auto put = [&](int code) {
            acc |= uint32_t(code) << bits;
            bits += 3;
            while (bits >= 8) {
                data.push_back(uint8_t(acc));
                acc >>= 8;
                bits -= 8;
            }
        };
        for (int i = 0; i < 144; ++i) {
            if (i % 2 == 0)
                put(4); // a clear code every two pixels keeps the code size at 3 bits
            // The colour index runs 1, 2, 3, 1 over the frames and never takes 0.
            put(1 + f % 3);
        }
        // The end code rarely finishes on a byte boundary, so the bits left over need a byte of
        // their own. Here 144 pixels, 72 clear codes and the end code make 217 codes, 651 bits: 81
        // full bytes and one holding 3 bits.
        put(5);
        if (bits)
            data.push_back(uint8_t(acc));
        // Each sub-block starts with its length in one byte, hence at most 255 data bytes; a
        // length of 0 ends the frame's data. The 82 bytes made here fit in one sub-block.
        for (size_t at = 0; at < data.size(); at += 255) {
            size_t n = std::min<size_t>(255, data.size() - at);
            out.push_back(uint8_t(n));
            out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

class TfrmMain : public TxMainForm {
public:
    // Builds the controls first and calls the skeleton's creation steps last. The form is the
    // owner of each control, while SetParent decides where it is shown, so bounds inside gbParam
    // count from the group's corner.
    explicit TfrmMain(TComponent* AOwner) : TxMainForm(AOwner)
    {
        SetCaption(u"Skeleton demo");
        AboutInfo = {u"Skeleton demo", u"v1.0", u"The window program skeleton", u"Copyright \u00A9 Quentara"};

        gbParam = new TGroupBox(this);
        gbParam->SetBounds(8, 52, 369, 92);
        gbParam->SetCaption(u" Parameters ");
        gbParam->SetParent(this);

        auto* label = new TLabel(this);
        label->SetBounds(8, 17, 300, 16);
        label->SetCaption(u"&Input Folder:");
        label->SetParent(gbParam);

        edtInput = new TxComboEdit(this);
        edtInput->SetBounds(8, 34, 300, 21);
        edtInput->Hint = u"Folder to pack: type it, browse for it or drop it here|long help";
        edtInput->ShowHint = true;
        edtInput->SetParent(gbParam);
        label->FocusControl = edtInput;

        imgAnim = new TxImageEx(this);
        imgAnim->SetBounds(320, 30, 24, 24);
        imgAnim->SetParent(gbParam);
        auto bytes = WalkingSquareGif();
        auto gif = std::make_unique<TJvGIFImage>();
        TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
        gif->LoadFromStream(stream);
        // release() gives up ownership, so the picture must take over the GIF.
        SetPictureGraphic(imgAnim->Picture(), gif.release());

        btnStart = new TButton(this);
        btnStart->SetBounds(216, 156, 75, 25);
        btnStart->SetCaption(u"&Create");
        btnStart->SetDefault(true);
        btnStart->SetParent(this);
        // The test is of syntax alone: a folder that doesn't exist still passes, while one typed
        // with a closing backslash is reported as invalid.
        btnStart->OnClick = [this](TObject*) {
            WideString path = edtInput->Text();
            if (!IsValidFilePath(path))
                MsgBox(u"Invalid input folder: \"" + path + u"\"", MB_ERROR_OK);
            else
                MsgBox(u"Would pack \"" + path + u"\"", MB_INFO_OK);
        };
        btnClose = new TButton(this);
        btnClose->SetBounds(302, 156, 75, 25);
        btnClose->SetCaption(u"Close");
        btnClose->SetCancel(true);
        btnClose->SetParent(this);
        btnClose->OnClick = [this](TObject* s) { btnCloseClick(s); };

        // The band is painted before the text, and the clear brush keeps TextOut from filling a
        // box behind the letters.
        OnPaint = [this](TObject*) {
            PaintGradient(Canvas(), Rect(8, 8, ClientWidth() - 8, 44), 0xFFFFFF, 0xF0E5E4, 0);
            Canvas().Brush().SetStyle(bsClear);
            Canvas().Font().Assign(Font());
            Canvas().TextOut(16, 19, u"Drop a folder here; About is in the system menu");
        };

        StandardFormCreate(u"Skeleton demo", u"&About...");
        // Gives a client area of 2 * 8 + 369 = 385 by 156 + 25 + 12 = 193, so both must have their
        // bounds by now.
        SizeToControls(gbParam, btnStart);
    }

    TGroupBox* gbParam;
    TxComboEdit* edtInput;
    TxImageEx* imgAnim;
    TButton* btnStart;
    TButton* btnClose;

protected:
    // Busy() isn't overridden here, so a drop is taken at any time. The End key goes after the
    // text, to bring the end of a long path into view.
    void FileDropped(const WideString& name) override
    {
        edtInput->SetText(name);
        PressEndKey(edtInput);
    }
};

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InitializeProgram();
    TfrmMain* frmMain = nullptr;
    Application->CreateForm(frmMain);
    std::vector<WideString> args = ProgramArguments();
    if (!args.empty() && args[0] == u"--tour") {
        auto* timer = new TTimer(frmMain);
        timer->SetInterval(600);
        int* step = new int(0);
        // Ticks come every 600 ms: the first puts the mouse on the field, the second only leaves
        // time for the hint, and the third opens the About box.
        timer->OnTimer = [frmMain, timer, step](TObject*) {
            if (*step == 0) {
                TPoint p = frmMain->edtInput->ClientToScreen({40, 10});
                SetCursorPos(p.X, p.Y);
                PostMessageW(frmMain->edtInput->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(40, 10));
            } else if (*step == 2) {
                // The timer stops before step is freed, as another tick would read it; the return
                // below skips the increment for the same reason.
                timer->SetEnabled(false);
                delete step;
                // Posted, not sent, so that this handler returns before the modal About box opens.
                PostMessageW(frmMain->Handle(), WM_SYSCOMMAND, IDM_ABOUT, 0);
                return;
            }
            ++*step;
        };
        timer->SetEnabled(true);
    }
    Application->Run();
    return 0;
}
