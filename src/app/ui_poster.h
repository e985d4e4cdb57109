#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

// Carries calls from any thread onto the Qt event loop. When the receiver is destroyed,
// calls still queued for it, and calls posted later, are dropped.
class UiPoster : public QObject {
  public:
    UiPoster();
    ~UiPoster() override;

    // A posting function that stays safe to call after this object is gone.
    std::function<void(std::function<void()>)> poster();

  protected:
    bool event(QEvent* event) override;

  private:
    struct Gate {
        std::mutex mutex;
        UiPoster* target = nullptr;
    };
    std::shared_ptr<Gate> gate_;
};

}  // namespace corvane
