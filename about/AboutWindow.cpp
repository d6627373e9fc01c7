/*
 * Builds the About window: a fixed-size dialog holding three labels and a logo canvas, kept as one
 * shared instance through a guarded pointer that empties itself once the window is deleted. The
 * constructor lays out the controls with placeholder texts. Event_Paint then fills them from
 * MxLong, AppName and AppVer before each show and each paint, so fields set after construction
 * appear the next time the window is drawn. A mouse press on the window closes it, and closing
 * deletes it.
 */
#include "AboutWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

// Becomes null when the window is deleted on close, which is how instance() knows to make a new
// one.
QPointer<AboutWindow> AboutWindow::instance_;

namespace {

// The logo, drawn with itself as its mask: light pixels let the window show through, dark
// ones cover it. Loaded on first use; a failed load is tried again next time.
const QPixmap& Mx32() {
    static QPixmap logo;
    if (logo.isNull()) {
        QImage image(":/about/Mx32.jpg");
        if (!image.isNull()) {
            QImage mask = image.convertToFormat(QImage::Format_Grayscale8);
            // Inverted grey becomes the alpha: white, grey 255, turns into alpha 0 and vanishes,
            // while black, grey 0, turns into alpha 255 and stays opaque.
            mask.invertPixels();
            image = image.convertToFormat(QImage::Format_ARGB32);
            image.setAlphaChannel(mask);
            logo = QPixmap::fromImage(image);
        }
    }
    return logo;
}

class LogoCanvas : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QPixmap& logo = Mx32();
        if (!logo.isNull()) {
            // The logo is drawn unscaled at the canvas's corner, and anything past the canvas's 32
            // by 32 pixels is clipped.
            painter.drawPixmap(0, 0, logo);
        }
    }
};

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, int pixels,
                  Qt::Alignment alignment, bool bold, bool italic) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    label->setFont(font);
    // Clicks go through to the window, which closes on any click.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// Returns the window instance_ still points to, else a new parentless one that stays hidden until
// a caller shows it.
AboutWindow* AboutWindow::instance() {
    if (instance_.isNull()) {
        instance_ = new AboutWindow;
    }
    return instance_;
}

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    // A window made directly takes the shared slot only when it is empty, so instance() keeps
    // returning the first live one.
    if (instance_.isNull()) {
        instance_ = this;
    }
    setObjectName("AboutWindow");
    setWindowTitle(tr("About"));
    // This replaces the flags passed to the base constructor, which is why Qt::Dialog is given
    // again.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The labels below use absolute geometry laid out for exactly 300 by 193 pixels.
    setFixedSize(300, 193);
    // Closing destroys it, so the next About command makes a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);
    CreateControls();
}

void AboutWindow::CreateControls() {
    staticTextMx_ = MakeLabel(this, "StaticTextMx", QRect(94, 141, 160, 43), 8,
                              Qt::AlignLeft | Qt::AlignTop, false, false);
    staticTextMx_->setWordWrap(true);
    // This text stays until Event_Paint replaces it with CreditText at the first show.
    staticTextMx_->setText(tr("Database routines, secure updating,"));
    canvasMx_ = new LogoCanvas(this);
    canvasMx_->setObjectName("CanvasMx");
    canvasMx_->setGeometry(57, 141, 32, 32);
    canvasMx_->setFocusPolicy(Qt::NoFocus);
    // Clicks on the canvas go through to the window, just as clicks on the labels do.
    canvasMx_->setAttribute(Qt::WA_TransparentForMouseEvents);
    staticTextAppName_ = MakeLabel(this, "StaticTextAppName", QRect(10, 14, 280, 44), 24,
                                   Qt::AlignHCenter | Qt::AlignVCenter, true, true);
    staticTextAppVer_ = MakeLabel(this, "StaticTextAppVer", QRect(20, 60, 260, 20), 16,
                                  Qt::AlignHCenter | Qt::AlignVCenter, true, false);
    staticTextAppVer_->setText("2.5.8");
}

QString AboutWindow::CreditText(bool longForm) {
    const QString credits = tr("Database routines, secure updating,") + "\n" +
                            tr("text parsing and control graphics") + "\n";
    if (longForm) {
        return credits + tr("© 2025-2026 The Tallyback Developers\nAll rights reserved.");
    }
    return credits + tr("© 2025-2026 TD. All rights reserved.");
}

void AboutWindow::Event_Paint() {
    // Any non-zero MxLong selects the long form.
    staticTextMx_->setText(CreditText(MxLong != 0));
    staticTextAppName_->setText(AppName.isEmpty() ? QGuiApplication::applicationDisplayName()
                                                  : AppName);
    staticTextAppVer_->setText(AppVer.isEmpty() ? QCoreApplication::applicationVersion() : AppVer);
}

void AboutWindow::showEvent(QShowEvent* event) {
    // The texts are filled before the base show, so the first frame already has them.
    Event_Paint();
    QWidget::showEvent(event);
}

void AboutWindow::paintEvent(QPaintEvent* event) {
    Event_Paint();
    QWidget::paintEvent(event);
}

void AboutWindow::mousePressEvent(QMouseEvent* event) {
    // The press is accepted, and close() then deletes the window because WA_DeleteOnClose is set.
    event->accept();
    close();
}
