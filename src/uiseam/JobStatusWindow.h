#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cu {

// Modal results of the status window.
inline constexpr int32_t StatusResultHide = 1;   // "Скрыть": the job runs on unseen
inline constexpr int32_t StatusResultCancel = 2; // "Отмена", Esc or the close box
inline constexpr int32_t StatusResultClosed = 8; // CloseForm while modal: the job ended

// Bits of CreateStatusForm.
inline constexpr int32_t StatusFlagCancel = 1; // show "Отмена"
inline constexpr int32_t StatusFlagHide = 2;   // show "Скрыть"

// The small window that shows a running server job. Used on the
// user-interface thread only.
class IStatusForm {
public:
    virtual ~IStatusForm() = default;
    virtual std::string GetCaption() = 0;
    virtual void SetCaption(const std::string& value) = 0;
    virtual std::string GetInfo() = 0;
    virtual void SetInfo(const std::string& value) = 0;
    // True: a determinate bar; false: a running marquee.
    virtual bool GetProgressMode() = 0;
    virtual void SetProgressMode(bool value) = 0;
    virtual int32_t GetMax() = 0;
    virtual void SetMax(int32_t value) = 0;
    virtual int32_t GetPosition() = 0;
    virtual void SetPosition(int32_t value) = 0;
    virtual int32_t ShowFormModal() = 0;
    virtual void ShowForm() = 0;
    virtual void HideForm() = 0;
    virtual void CloseForm() = 0;
    virtual void setModal() = 0;
    virtual void unsetModal() = 0;
};

// The bar of a status window as the job sets it, kept also while it runs
// as a marquee; each front end shows it in ApplyBar.
class TStatusBarState {
public:
    bool ProgressMode() const { return FProgressMode; }
    void SetProgressMode(bool determinate) {
        FProgressMode = determinate;
        ApplyBar();
    }
    int Max() const { return FMax; }
    void SetMax(int value) {
        FMax = value;
        ApplyBar();
    }
    int Position() const { return FPosition; }
    void SetPosition(int value) {
        FPosition = value;
        ApplyBar();
    }

protected:
    virtual ~TStatusBarState() = default;
    virtual void ApplyBar() = 0;

    bool FProgressMode = true;
    int FMax = 100;
    int FPosition = 0;
};

// Makes status windows; installed through UiSlot<IStatusFormFactory>.
class IStatusFormFactory {
public:
    virtual ~IStatusFormFactory() = default;
    virtual std::shared_ptr<IStatusForm> CreateStatusForm(int32_t flags) = 0;
};

// A new hidden status window from the installed user interface.
std::shared_ptr<IStatusForm> CreateStatusForm(int32_t flags);

} // namespace cu
