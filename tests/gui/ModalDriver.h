// Drives modal windows in tests: the action runs inside the window's own
// event loop, once the window is the active modal widget. When no modal
// window appears within the wait, `appeared` stays false and nothing runs.
// The wait is long: on a loaded machine a window can take seconds to show,
// and a window that shows after the wait is never answered.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

struct ModalDriver {
  bool appeared = false;

  // Polls for the modal window from inside the coming exec().
  void Expect(std::function<void(QWidget*)> action, int waitMs = 60000) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    Poll(std::move(action), timer, waitMs);
  }

 private:
  void Poll(std::function<void(QWidget*)> action, std::shared_ptr<QElapsedTimer> timer, int waitMs) {
    QTimer::singleShot(10, [this, action = std::move(action), timer, waitMs]() mutable {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && modal->isVisible()) {
        appeared = true;
        action(modal);
      } else if (timer->elapsed() < waitMs) {
        Poll(std::move(action), timer, waitMs);
      }
    });
  }
};
