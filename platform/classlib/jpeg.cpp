#include "platform/classlib/jpeg.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

#include <jerror.h>

namespace {

// The largest decoded picture: the most a bitmap here can hold.
constexpr std::size_t largestPictureBytes = std::size_t{1} << 30;
// The most the decoder itself may take besides the picture (a progressive file keeps all its
// coefficients); more is refused as out of memory rather than swapping the machine.
constexpr long largestDecoderBytes = 256L << 20;

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the
// call that armed the jump buffer, with the library's message kept for the exception.
struct ErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void onFatalError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// A warning means damaged data (a cut-off file, a bad code) that libjpeg would paint grey;
// only the warnings about metadata leave the picture whole.
extern "C" void onMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    const int code = info->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC)
        return;
    onFatalError(info);
}

std::size_t bitmapBytes(const jpeg_decompress_struct &info)
{
    return (static_cast<std::size_t>(info.output_width) * 3 + 3) / 4 * 4 *
           static_cast<std::size_t>(info.output_height);
}

// The steps of a decode, each arming the jump buffer itself. They hold no objects with
// destructors, so a jump out of libjpeg skips nothing.
bool readHeader(jpeg_decompress_struct *info, ErrorManager *errors, const std::uint8_t *data,
                std::size_t size)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    info->out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(info);
    return true;
}

bool startDecoding(jpeg_decompress_struct *info, ErrorManager *errors)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_start_decompress(info);
    return true;
}

// Writes the rows, top first, as blue, green, red into a bottom-up DIB of the picture's size.
bool readRows(jpeg_decompress_struct *info, ErrorManager *errors, std::uint8_t *row,
              std::uint8_t *bits, std::size_t pitch)
{
    if (setjmp(errors->jump))
        return false;
    const std::size_t height = info->output_height;
    while (info->output_scanline < info->output_height) {
        JSAMPROW rows[1] = {row};
        const std::size_t y = info->output_scanline;
        jpeg_read_scanlines(info, rows, 1);
        std::uint8_t *to = bits + (height - 1 - y) * pitch;
        for (std::size_t x = 0; x < info->output_width; ++x) {
            to[3 * x] = row[3 * x + 2];
            to[3 * x + 1] = row[3 * x + 1];
            to[3 * x + 2] = row[3 * x];
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

// The decoder's state for one picture, destroyed on every way out.
class Decoder
{
public:
    Decoder()
    {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = onFatalError;
        errors_.manager.emit_message = onMessage;
        errors_.message[0] = '\0';
        jpeg_create_decompress(&info_);
        info_.mem->max_memory_to_use = largestDecoderBytes;
    }
    ~Decoder() { jpeg_destroy_decompress(&info_); }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    std::unique_ptr<TBitmap> decode(const std::uint8_t *data, std::size_t size)
    {
        if (!readHeader(&info_, &errors_, data, size))
            fail();
        // Refused before the decoder sizes its buffers from what the header claims.
        if (bitmapBytes(info_) > largestPictureBytes)
            throw EJPEG("JPEG error: a picture of " + std::to_string(info_.output_width) + " x " +
                        std::to_string(info_.output_height) + " pixels is larger than 1 GiB");
        if (!startDecoding(&info_, &errors_))
            fail();
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetPixelFormat(TPixelFormat::pf24bit);
        bitmap->SetSize(static_cast<int>(info_.output_width),
                        static_cast<int>(info_.output_height));
        std::vector<std::uint8_t> row(static_cast<std::size_t>(info_.output_width) * 3);
        const std::size_t pitch = (static_cast<std::size_t>(info_.output_width) * 3 + 3) & ~3u;
        if (!readRows(&info_, &errors_, row.data(), static_cast<std::uint8_t *>(bitmap->Bits()),
                      pitch))
            fail();
        return bitmap;
    }

private:
    [[noreturn]] void fail() const
    {
        const int code = errors_.manager.msg_code;
        if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)
            throw EJPEG(std::string("JPEG error: the picture needs more than 256 MiB to decode (") +
                        errors_.message + ")");
        throw EJPEG(std::string("JPEG error: ") + errors_.message);
    }

    jpeg_decompress_struct info_{};
    ErrorManager errors_{};
};

} // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

TClass TJPEGImage::StaticClass()
{
    static const TClassInfo info = TClassBuilder<TJPEGImage, TGraphic>("TJPEGImage").Build();
    return &info;
}

void TJPEGImage::SetWidth(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of a JPEG image");
}

void TJPEGImage::SetHeight(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of a JPEG image");
}

void TJPEGImage::LoadFromFile(const std::string &FileName)
{
    // Opened without waiting, so that a pipe or device in the file's place is refused rather
    // than read forever.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EJPEG("Cannot open file \"" + FileName + "\"");
    std::vector<std::uint8_t> data;
    struct stat status
    {
    };
    bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<std::uint64_t>(status.st_size) <= largestPictureBytes;
    if (read) {
        data.resize(static_cast<std::size_t>(status.st_size));
        std::size_t at = 0;
        while (read && at < data.size()) {
            const ssize_t got = ::read(fd, data.data() + at, data.size() - at);
            if (got < 0 && errno == EINTR)
                continue;
            read = got > 0;
            at += read ? static_cast<std::size_t>(got) : 0;
        }
    }
    ::close(fd);
    if (!read)
        throw EJPEG("Cannot read file \"" + FileName + "\" as a picture");
    LoadFromMemory(data.data(), data.size());
}

void TJPEGImage::LoadFromMemory(const std::uint8_t *Data, std::size_t Size)
{
    if (!Data || Size == 0)
        throw EJPEG("JPEG error: empty input");
    Decoder decoder;
    bitmap_ = decoder.decode(Data, Size);
    data_.assign(Data, Data + Size);
    Changed();
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const
{
    auto copy = std::make_unique<TJPEGImage>();
    copy->Assign(const_cast<TJPEGImage *>(this));
    return copy;
}

void TJPEGImage::Assign(TPersistent *Source)
{
    auto *jpeg = dynamic_cast<TJPEGImage *>(Source);
    if (!jpeg) {
        TPersistent::Assign(Source);
        return;
    }
    if (jpeg == this)
        return;
    data_ = jpeg->data_;
    bitmap_.reset();
    if (jpeg->bitmap_) {
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->Assign(jpeg->bitmap_.get());
    }
    Changed();
}

void TJPEGImage::AssignTo(TPersistent *Dest)
{
    if (auto *bitmap = dynamic_cast<TBitmap *>(Dest)) {
        bitmap->Assign(bitmap_.get());
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TJPEGImage::Draw(TCanvas *ACanvas, const TRect &Rect)
{
    if (bitmap_)
        ACanvas->StretchDraw(Rect, bitmap_.get());
}
