/*
 * Builds a modal dialog from a ChooserSpec: a prompt, one row of buttons per spec row, and a final
 * cancel button. Each button stores its key in answer_ and closes the dialog, and ask reads that
 * key after exec returns.
 */
#include "app/chooser_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {
namespace {

QPushButton* button_of_width(QWidget* parent, const QString& text, int width_chars) {
    auto* b = new QPushButton(text, parent);
    if (width_chars > 0) {
        // Width is the advance of '0' times width_chars plus 12 pixels: an 8-pixel digit and 10
        // characters give 92; zero or less keeps the natural width.
        b->setFixedWidth(b->fontMetrics().horizontalAdvance('0') * width_chars + 12);
    }
    return b;
}

}  // namespace

ChooserDialog::ChooserDialog(QWidget* parent, const ChooserSpec& form) : QDialog(parent) {
    setObjectName("chooser");
    setWindowTitle(QString::fromStdString(form.title));
    setFixedSize(form.width, form.height);
    setWindowModality(Qt::WindowModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    auto* prompt = new QLabel(QString::fromStdString(form.prompt), this);
    prompt->setObjectName("chooser_prompt");
    layout->addSpacing(10);
    layout->addWidget(prompt);
    layout->addSpacing(10);
    for (const auto& row : form.rows) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 5, 0, 5);
        line->setSpacing(10);
        for (const auto& choice : row) {
            auto* b =
                button_of_width(this, QString::fromStdString(choice.text), choice.width_chars);
            b->setObjectName(QString::fromStdString("choice_" + choice.key));
            // The key is captured by value, so each button reports its own choice after the loop
            // moves on.
            connect(b, &QPushButton::clicked, this, [this, key = choice.key] {
                answer_ = key;
                accept();
            });
            line->addWidget(b);
        }
        // The stretch keeps the buttons left-aligned at their fixed widths.
        line->addStretch(1);
        layout->addLayout(line);
    }
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName("choice_cancel");
    connect(cancel, &QPushButton::clicked, this, [this] {
        answer_ = "cancel";
        reject();
    });
    auto* last = new QHBoxLayout;
    last->setContentsMargins(0, 5, 0, 5);
    last->addWidget(cancel);
    last->addStretch(1);
    layout->addLayout(last);
    layout->addStretch(1);
}

std::string ChooserDialog::ask(QWidget* parent, const ChooserSpec& form) {
    ChooserDialog dialog(parent, form);
    // exec blocks until a button, Escape or the close box ends the dialog.
    dialog.exec();
    return dialog.answer();
}

}  // namespace corvane
