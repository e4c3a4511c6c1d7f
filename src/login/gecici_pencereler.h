#pragma once
// A temporary stand-in for the update downloader, which comes later. It keeps the login flow complete
// and testable until then.

class QWidget;

// Says that another program version is due and ends the program (exit code 0).
void geciciGuncelleme(QWidget *owner, int version);
