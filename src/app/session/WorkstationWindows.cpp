// The workstation on Windows: the power broadcast announces sleeps and wakes, the terminal services'
// session notifications the lock, and the last input the system saw gives the idle time. They all
// reach a hidden message-only window of this object's own.
#include "Workstation.h"

#include <QDateTime>

#include <windows.h>
#include <wtsapi32.h>

namespace {

class WindowsClock : public WorkstationClock
{
public:
    ClockReading now() const override
    {
        ClockReading r;
        r.wallMs = QDateTime::currentMSecsSinceEpoch();
        ULONGLONG unbiased = 0; // 100 ns units, without the time spent asleep
        QueryUnbiasedInterruptTime(&unbiased);
        r.awakeMs = qint64(unbiased / 10000);
        r.sinceBootMs = qint64(GetTickCount64()); // counts the sleeps
        return r;
    }
};

class WindowsWorkstationSignals : public WorkstationSignals
{
public:
    WindowsWorkstationSignals()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &WindowsWorkstationSignals::windowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QuimbeloWorkstation";
        RegisterClassW(&windowClass); // fails harmlessly when a second instance registers it again
        m_window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, nullptr);
        if (!m_window)
            return;
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_power = RegisterSuspendResumeNotification(m_window, DEVICE_NOTIFY_WINDOW_HANDLE);
        WTSRegisterSessionNotification(m_window, NOTIFY_FOR_THIS_SESSION);
    }

    ~WindowsWorkstationSignals() override
    {
        if (!m_window)
            return;
        WTSUnRegisterSessionNotification(m_window);
        if (m_power)
            UnregisterSuspendResumeNotification(m_power);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }

    std::optional<qint64> idleMs() override
    {
        LASTINPUTINFO last{};
        last.cbSize = sizeof(last);
        if (!GetLastInputInfo(&last))
            return std::nullopt;
        return qint64(DWORD(GetTickCount() - last.dwTime)); // both wrap after 49 days alike
    }

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<WindowsWorkstationSignals*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_POWERBROADCAST) {
            if (wParam == PBT_APMSUSPEND)
                emit self->aboutToSleep();
            else if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND)
                emit self->wokeUp();
            return TRUE;
        }
        if (self && message == WM_WTSSESSION_CHANGE) {
            if (wParam == WTS_SESSION_LOCK)
                emit self->screenLocked();
            else if (wParam == WTS_SESSION_UNLOCK)
                emit self->screenUnlocked();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND m_window = nullptr;
    HPOWERNOTIFY m_power = nullptr;
};

} // namespace

std::unique_ptr<WorkstationClock> WorkstationClock::system()
{
    return std::make_unique<WindowsClock>();
}

std::unique_ptr<WorkstationSignals> WorkstationSignals::system()
{
    return std::make_unique<WindowsWorkstationSignals>();
}
