#pragma once

#include <QObject>

namespace varrelin::test::client {

// Prints every pointer event as the window receives it from the display server, before any
// widget sees it (so events over a control are printed too), in global coordinates, with the
// server's time in milliseconds at the end of the line when `withTimes`.
class RawEvents : public QObject {
  public:
    explicit RawEvents(bool withTimes) : withTimes_(withTimes) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    bool withTimes_;
};

}  // namespace varrelin::test::client
