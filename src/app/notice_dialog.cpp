/*
 * Shows the startup notice as an application-modal dialog that shares the core with the main
 * window. Changes to the tick box reach the core as they happen. Confirming hides the dialog,
 * tells the core, and schedules the dialog's deletion. Closing it by the window button without
 * confirming reports on_window_close to the core instead.
 */
#include "app/notice_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_style.h"
#include "shell/corvane.h"
#include "shell/notice_texts.h"

namespace corvane {

NoticeDialog::NoticeDialog(QWidget* parent, std::shared_ptr<Corvane> core)
    : QDialog(parent), core_(std::move(core)) {
    setObjectName("notice");
    setWindowTitle(QString::fromUtf8(notice_texts::kTitle));
    setFixedSize(500, 330);
    // The dialog is modal through show rather than exec, so the caller returns at once while input
    // to the main window stays blocked.
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet("QDialog { background: #f0f0f0; }");
    QString icon;
    if (icon_beside_executable(&icon)) {
        setWindowIcon(QIcon(icon));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(0);

    auto* sign = new QLabel(QString::fromUtf8(notice_texts::kSign), this);
    sign->setObjectName("notice_sign");
    sign->setStyleSheet("QLabel { font-family: \"SimHei\"; font-size: 30pt; color: red; }");
    sign->setAlignment(Qt::AlignCenter);
    layout->addWidget(sign);
    layout->addSpacing(10);

    auto* text = new QLabel(QString::fromStdString(notice_texts::body()), this);
    text->setObjectName("notice_text");
    text->setWordWrap(true);
    text->setFixedWidth(450);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    tick_ = new QCheckBox(QString::fromUtf8(notice_texts::kTick), this);
    tick_->setObjectName("notice_tick");
    connect(tick_, &QCheckBox::toggled, this, [this](bool on) { core_->set_notice_ticked(on); });
    layout->addWidget(tick_, 0, Qt::AlignLeft);
    layout->addSpacing(10);

    auto* confirm = new QPushButton(QString::fromUtf8(notice_texts::kConfirm), this);
    confirm->setObjectName("notice_confirm");
    confirm->setMinimumWidth(confirm->fontMetrics().horizontalAdvance('0') * 15 + 12);
    connect(confirm, &QPushButton::clicked, this, [this] {
        confirmed_ = true;
        hide();
        core_->on_confirm();
        // deleteLater, not delete, because this runs inside the clicked signal of a child button
        // of this dialog.
        deleteLater();
    });
    layout->addWidget(confirm, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void NoticeDialog::closeEvent(QCloseEvent* event) {
    // Both branches accept the close; only a close before confirmation calls on_window_close.
    if (confirmed_) {
        event->accept();
        return;
    }
    event->accept();
    core_->on_window_close();
}

// Escape does not dismiss the notice: only "确定" or the window button do.
void NoticeDialog::reject() {}

}  // namespace corvane
