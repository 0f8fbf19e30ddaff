#pragma once

#include <QString>

class TPrintObject;

// Layout steps the exported forms and lists share on top of the print engine.
// All of them work in the engine's current font.
namespace PageLayout {

// Top of the page-number line, where the engine will write it.
float PageNumberTop(const TPrintObject& engine);
// Sets the detail area from the top margin to a line short of the page
// number, so a full page never writes over it.
void UseFullPage(TPrintObject& engine);
// True when count more lines fit into the detail area below the current line.
bool Fits(const TPrintObject& engine, int count = 1);
// text cut at its end so that it is at most inches wide.
QString Fit(const TPrintObject& engine, const QString& text, float inches);
// Space from x (inches from the left of the printable area) to the right
// margin, in inches.
float WidthFrom(const TPrintObject& engine, float x);

} // namespace PageLayout
