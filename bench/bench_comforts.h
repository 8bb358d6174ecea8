// The text size step of the + and - keys, timed.
#pragma once

void RegisterComfortCases();
