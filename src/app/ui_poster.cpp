/*
 * Wraps each posted function in a custom event queued to this QObject, whose event handler runs it
 * on the thread the object lives in. Posting functions share a Gate with the poster, and the
 * destructor clears its target under the mutex, so later posts are skipped.
 */
#include "app/ui_poster.h"

#include <QCoreApplication>
#include <QEvent>

namespace corvane {
namespace {

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
  public:
    explicit CallEvent(std::function<void()> call) : QEvent(kCallEvent), call_(std::move(call)) {}
    void run() { call_(); }

  private:
    std::function<void()> call_;
};

}  // namespace

UiPoster::UiPoster() : gate_(std::make_shared<Gate>()) { gate_->target = this; }

UiPoster::~UiPoster() {
    std::lock_guard lock(gate_->mutex);
    gate_->target = nullptr;
}

std::function<void(std::function<void()>)> UiPoster::poster() {
    return [gate = gate_](std::function<void()> call) {
        std::lock_guard lock(gate->mutex);
        if (gate->target != nullptr) {
            QCoreApplication::postEvent(gate->target, new CallEvent(std::move(call)));
        }
    };
}

bool UiPoster::event(QEvent* event) {
    if (event->type() == kCallEvent) {
        static_cast<CallEvent*>(event)->run();
        return true;
    }
    return QObject::event(event);
}

}  // namespace corvane
