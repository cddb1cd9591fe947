#pragma once

// Connectors, capture buffers and the message loop for the connector's and the chain's tests.

#include "controls/MMConect.h"
#include "engine/MMWavIn.h"
#include "platform/classlib/application.h"
#include "platform/win/user32/message.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace connector_fixtures {

struct FreeObject
{
    void operator()(TObject *object) const { object->Free(); }
};
using ConnectorPtr = std::unique_ptr<TMMConnector, FreeObject>;

constexpr std::int32_t bufferBytes = 8192;

inline WAVEFORMATEX pcm16Stereo(std::uint32_t rate = 48000)
{
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
}

// A capture buffer laid out as the wave-in component hands it down.
struct CaptureBuffer
{
    explicit CaptureBuffer(std::vector<std::uint8_t> bytes) : data(std::move(bytes))
    {
        block.Header.lpData = reinterpret_cast<LPSTR>(data.data());
        block.Header.dwBufferLength = static_cast<DWORD>(data.size());
        block.Header.dwBytesRecorded = static_cast<DWORD>(data.size());
    }
    PWAVEHDR header() { return &block.Header; }

    TMMWaveBuffer block{};
    std::vector<std::uint8_t> data;
};

// Bytes 0, 1, 2, ... wrapping at 251, so that every offset of a copy shows.
inline CaptureBuffer numbered(std::size_t size, std::uint8_t first = 1)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((first + i) % 251);
    return CaptureBuffer(std::move(bytes));
}

inline ConnectorPtr newConnector()
{
    return ConnectorPtr(new TMMConnector(nullptr));
}

// A connector at the end of a chain that has been opened and started, as the wave-in
// component's notifications leave it.
inline ConnectorPtr startedConnector(const WAVEFORMATEX &format = pcm16Stereo())
{
    ConnectorPtr connector = newConnector();
    connector->SetSynchronize(false);
    connector->SetBufferSize(bufferBytes);
    connector->SetWaveFormat(&format);
    connector->Opened();
    connector->Started();
    return connector;
}

inline std::vector<std::uint8_t> held(const TMMConnector &connector)
{
    return {connector.DataPtr, connector.DataPtr + connector.ValidBytes};
}

// Runs the main thread's messages; a running loop returns only once it ends.
inline void pump()
{
    Application->ProcessMessages();
}

inline int pendingConnectorMessages()
{
    int count = 0;
    MSG message;
    std::vector<MSG> seen;
    while (PeekMessageA(&message, ConnectorWindow(), WM_CONNECTOR_START, WM_CONNECTOR_LOOP,
                        PM_REMOVE)) {
        seen.push_back(message);
        ++count;
    }
    for (const MSG &m : seen)
        PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
    return count;
}

// Exceptions that reach the application while a test runs.
struct CaughtExceptions
{
    CaughtExceptions()
    {
        Application->OnException = [this](TObject *, const Exception &E) {
            messages.push_back(E.Message);
        };
    }
    ~CaughtExceptions() { Application->OnException = nullptr; }
    std::vector<std::string> messages;
};

} // namespace connector_fixtures
