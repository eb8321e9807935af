#pragma once

#include <memory>
#include <string>

namespace cu {

// The small always-on-top progress window without buttons or close box: a
// picture, one status line and a bar. The base keeps the state; an
// implementation shows it whenever Changed is called.
class TProgForm {
public:
    virtual ~TProgForm() = default;

    // A new window from the installed user interface (hidden until Show).
    static std::unique_ptr<TProgForm> Create();

    void SetCaption(const std::string& caption);
    void SetStatusText(const std::string& text);
    void SetMax(int max);
    void SetStep(int step);
    void SetPosition(int position);

    // One step of the bar, the status line set to `value`, and one pump of the
    // main-thread loop so the window repaints at once. Raises the silent
    // abort once the session ends.
    void SetStatus(const std::string& value);

    virtual void Show() = 0;
    // Paints now (after Show, before the first step).
    virtual void Repaint() = 0;

    const std::string& Caption() const { return FCaption; }
    const std::string& StatusText() const { return FStatusText; }
    int Max() const { return FMax; }
    int Step() const { return FStep; }
    int Position() const { return FPosition; }

protected:
    TProgForm() = default;
    virtual void Changed() = 0;

private:
    std::string FCaption = "Подготовка к запуску ЮЛЬ2";
    std::string FStatusText = "Очищение кешированных данных...";
    int FMax = 100;
    int FStep = 1;
    int FPosition = 0;
};

// Makes progress windows; installed through UiSlot<IProgFormFactory>.
class IProgFormFactory {
public:
    virtual ~IProgFormFactory() = default;
    virtual std::unique_ptr<TProgForm> CreateProgForm() = 0;
};

} // namespace cu
