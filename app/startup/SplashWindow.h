#pragma once

#include <QRasterWindow>
#include <QTimer>

namespace tamsel {

// The launch splash, where the main window will appear: a light page with a
// turning arc. It is painted by the processor, so it needs no graphics context
// of its own: on a software renderer each context compiles its shaders again,
// and the first frame of a second one held the start up.
class SplashWindow final : public QRasterWindow {
public:
    SplashWindow();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect arcRect() const;

    QTimer m_turn;
    int m_step = 0;
};

}  // namespace tamsel
