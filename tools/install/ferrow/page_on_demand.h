// The installer's user interface, served only once there is something to show: the silent
// modes, and setup on a PC that has its interfaces already, end without serving a page or
// opening a browser. The first box or window starts the front-end; when it cannot start, a
// box answers 0 and a modal window ends as cancelled.
#pragma once

#include "ui/web_front_end.h"

namespace ferrow {

class PageOnDemand : public ui::UiHost {
  public:
    explicit PageOnDemand(ui::WebFrontEnd& frontEnd) : frontEnd_(frontEnd) {}

    int32_t messageBox(const ui::MessageBoxSpec& box) override {
        return serving() ? frontEnd_.messageBox(box) : 0;
    }
    std::optional<std::filesystem::path> fileDialog(const ui::FileDialogOptions& dialog) override {
        if (!serving()) return std::nullopt;
        return frontEnd_.fileDialog(dialog);
    }
    int32_t runModal(ui::Window& window) override {
        if (serving()) return frontEnd_.runModal(window);
        window.endDialog(ui::IDCANCEL);
        return ui::IDCANCEL;
    }
    void show(ui::Window& window) override {
        if (serving()) frontEnd_.show(window);
    }
    void close(ui::Window& window) override { frontEnd_.close(window); }
    void setWaitCursor(bool on) override { frontEnd_.setWaitCursor(on); }
    void refresh() override { frontEnd_.refresh(); }
    ui::UiThread& thread() override { return frontEnd_.thread(); }
    const ui::Resources& resources() const override { return frontEnd_.resources(); }

    // False when the front-end was needed and could not start.
    bool failed() const { return failed_; }

  private:
    bool serving() {
        if (!started_ && !failed_) {
            started_ = frontEnd_.start();
            failed_ = !started_;
        }
        return started_;
    }

    ui::WebFrontEnd& frontEnd_;
    bool started_ = false;
    bool failed_ = false;
};

}  // namespace ferrow
