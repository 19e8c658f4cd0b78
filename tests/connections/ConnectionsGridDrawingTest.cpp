#include "GridFixture.h"

#include <QImage>
#include <QPainter>

namespace {

using GridDrawing = GridFixture;

// The cells as the user sees them, current cell left where it is (row 1, column 0).
class Picture {
public:
    explicit Picture(TVM201ConnectionsGrid& grid) : FGrid(grid) {
        FImage = grid.viewport()->grab().toImage();
    }
    QImage Cell(int column, int row) const {
        return FImage.copy(FGrid.visualRect(FGrid.model()->index(row, column)));
    }

private:
    TVM201ConnectionsGrid& FGrid;
    QImage FImage;
};

TEST_F(GridDrawing, CheckCellsShowABoxForTheirStateAndNeverTheirText) {
    Grid->SetCells(3, 1, ".");
    Grid->SetCells(3, 2, "");
    Grid->SetCells(3, 3, "Hello");
    Grid->SetCells(3, 4, "World");
    Grid->SetCells(3, 5, " . ");
    Grid->SetCells(1, 3, "Hello");
    Grid->SetCells(1, 4, "World");
    const Picture picture(*Grid);

    // The host column shows its text, so different texts look different there.
    EXPECT_NE(picture.Cell(1, 3), picture.Cell(1, 4));
    // Any other text is the same greyed box, whatever it says.
    EXPECT_EQ(picture.Cell(3, 3), picture.Cell(3, 4));
    // The three looks differ from each other.
    EXPECT_NE(picture.Cell(3, 1), picture.Cell(3, 2));
    EXPECT_NE(picture.Cell(3, 1), picture.Cell(3, 3));
    EXPECT_NE(picture.Cell(3, 2), picture.Cell(3, 3));
    // Blanks around the dot are trimmed for drawing: a checked box.
    EXPECT_EQ(picture.Cell(3, 5), picture.Cell(3, 1));
}

TEST_F(GridDrawing, TheBoxIsInsetFourPixelsAndTheHeaderKeepsItsText) {
    Grid->SetCells(3, 1, ".");
    const Picture picture(*Grid);
    const QImage cell = picture.Cell(3, 1);
    const QColor background = Grid->palette().color(QPalette::Active, QPalette::Base);
    // The inset border of the cell (its lines aside) is plain background.
    for (int x = 0; x < cell.width() - 1; ++x)
        for (int y : {0, 1, 2, 3})
            EXPECT_EQ(cell.pixelColor(x, y), background) << x << "," << y;
    for (int y = 0; y < cell.height() - 1; ++y)
        for (int x : {0, 1, 2, 3})
            EXPECT_EQ(cell.pixelColor(x, y), background) << x << "," << y;
    int drawn = 0;
    for (int x = 4; x < cell.width() - 4; ++x)
        for (int y = 4; y < cell.height() - 4; ++y)
            drawn += cell.pixelColor(x, y) != background;
    EXPECT_GT(drawn, 0);

    // The header "One Relay" is drawn as text on a header cell, unlike a check cell.
    Grid->SetCells(3, 0, "Other title");
    const Picture retitled(*Grid);
    EXPECT_NE(picture.Cell(3, 0), retitled.Cell(3, 0));
}

} // namespace
