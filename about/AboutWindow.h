// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

// Shows the application's name and version, its logo and a credit text. A click anywhere
// closes it.
class AboutWindow : public QWidget {
    Q_OBJECT

  public:
    // The About window, open or hidden: the existing one, else a new hidden one.
    static AboutWindow* instance();

    explicit AboutWindow(QWidget* parent = nullptr);

    // Non-zero selects the long form of the credit text.
    int MxLong = 0;
    // Name and version to show; when empty, the application's display name and version
    // are shown.
    QString AppName;
    QString AppVer;

    QLabel* StaticTextMx() const { return staticTextMx_; }
    QWidget* CanvasMx() const { return canvasMx_; }
    QLabel* StaticTextAppName() const { return staticTextAppName_; }
    QLabel* StaticTextAppVer() const { return staticTextAppVer_; }

    // The credit texts: the long form names the makers in full.
    static QString CreditText(bool longForm);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void CreateControls();
    // Sets the three texts; run before every paint.
    void Event_Paint();

    QLabel* staticTextMx_ = nullptr;
    QWidget* canvasMx_ = nullptr;
    QLabel* staticTextAppName_ = nullptr;
    QLabel* staticTextAppVer_ = nullptr;

    static QPointer<AboutWindow> instance_;
};
