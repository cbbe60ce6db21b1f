#pragma once

#include <QScrollArea>

// The remedy list of the selected symptom beneath the calculation: as tall as
// its text up to a few lines, and scrolling beyond, so that a long list is
// readable to its end and never squeezes the calculation table.
class rpDrugsView : public QScrollArea
{
public:
    explicit rpDrugsView(QWidget* parent = nullptr);

    // Lines of text shown before the view scrolls.
    static constexpr int s_visibleLines = 6;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
};
