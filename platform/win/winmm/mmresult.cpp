/*
 * Maps multimedia result codes to the spelling of their constants and to one sentence of
 * explanation, for error texts and diagnostics. Both public lookups share one constant table and
 * one linear search. The strings handed out are literals, so callers may keep the pointers for the
 * life of the program.
 */
#include "platform/win/winmm/mmresult.h"

#include <array>

namespace {

// One row of the table, pairing a code with its constant's spelling and the sentence the
// error-text functions hand out.
struct ResultText
{
    MMRESULT code;
    const char *name;
    const char *text;
};

// The table is unordered and scanned front to back, so adding a code means adding one row. If a
// code were listed twice, the first row would win.
constexpr std::array resultTexts{
    ResultText{MMSYSERR_NOERROR, "MMSYSERR_NOERROR", "The command completed successfully."},
    ResultText{MMSYSERR_ERROR, "MMSYSERR_ERROR", "An unspecified error occurred in the driver."},
    ResultText{MMSYSERR_BADDEVICEID, "MMSYSERR_BADDEVICEID",
               "The device identifier is out of range."},
    ResultText{MMSYSERR_NOTENABLED, "MMSYSERR_NOTENABLED", "The driver could not be enabled."},
    ResultText{MMSYSERR_ALLOCATED, "MMSYSERR_ALLOCATED",
               "The device is already in use. Wait until it is free, then try again."},
    ResultText{MMSYSERR_INVALHANDLE, "MMSYSERR_INVALHANDLE", "The device handle is not valid."},
    ResultText{MMSYSERR_NODRIVER, "MMSYSERR_NODRIVER",
               "There is no driver for the device, or the device has gone."},
    ResultText{MMSYSERR_NOMEM, "MMSYSERR_NOMEM", "There is not enough memory for the command."},
    ResultText{MMSYSERR_NOTSUPPORTED, "MMSYSERR_NOTSUPPORTED",
               "The driver does not support this function."},
    ResultText{MMSYSERR_BADERRNUM, "MMSYSERR_BADERRNUM", "The error number is out of range."},
    ResultText{MMSYSERR_INVALFLAG, "MMSYSERR_INVALFLAG",
               "A flag passed to the function is not valid."},
    ResultText{MMSYSERR_INVALPARAM, "MMSYSERR_INVALPARAM",
               "A parameter passed to the function is not valid."},
    ResultText{MMSYSERR_HANDLEBUSY, "MMSYSERR_HANDLEBUSY",
               "The handle is in use by another thread at the same time."},
    ResultText{MMSYSERR_INVALIDALIAS, "MMSYSERR_INVALIDALIAS", "The device alias is not known."},
    ResultText{MMSYSERR_BADDB, "MMSYSERR_BADDB", "The driver settings are damaged."},
    ResultText{MMSYSERR_KEYNOTFOUND, "MMSYSERR_KEYNOTFOUND", "The settings key was not found."},
    ResultText{MMSYSERR_READERROR, "MMSYSERR_READERROR", "The driver settings could not be read."},
    ResultText{MMSYSERR_WRITEERROR, "MMSYSERR_WRITEERROR",
               "The driver settings could not be written."},
    ResultText{MMSYSERR_DELETEERROR, "MMSYSERR_DELETEERROR",
               "The driver settings could not be deleted."},
    ResultText{MMSYSERR_VALNOTFOUND, "MMSYSERR_VALNOTFOUND", "The settings value was not found."},
    ResultText{MMSYSERR_NODRIVERCB, "MMSYSERR_NODRIVERCB",
               "The driver did not answer with its callback."},
    ResultText{MMSYSERR_MOREDATA, "MMSYSERR_MOREDATA", "There is more data to be returned."},
    ResultText{WAVERR_BADFORMAT, "WAVERR_BADFORMAT",
               "The device cannot record in the requested wave format."},
    ResultText{WAVERR_STILLPLAYING, "WAVERR_STILLPLAYING",
               "Buffers are still queued at the device."},
    ResultText{WAVERR_UNPREPARED, "WAVERR_UNPREPARED", "The wave header has not been prepared."},
    ResultText{WAVERR_SYNC, "WAVERR_SYNC",
               "The device is synchronous and needs the WAVE_ALLOWSYNC flag."},
};

// A linear search over the 26 rows, which is cheap enough for error paths; it returns nullptr when
// the code has no row.
const ResultText *find(MMRESULT code)
{
    for (const ResultText &entry : resultTexts) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

// Returns nullptr for a code the table lacks, so a caller such as waveInGetErrorTextA can tell an
// unknown code apart and answer MMSYSERR_BADERRNUM.
const char *multimediaErrorText(MMRESULT code)
{
    const ResultText *entry = find(code);
    return entry ? entry->text : nullptr;
}

// Never returns nullptr, because an unknown code gets a fixed placeholder, so the result can go
// straight into a log line.
const char *multimediaErrorName(MMRESULT code)
{
    const ResultText *entry = find(code);
    return entry ? entry->name : "unknown MMRESULT";
}
