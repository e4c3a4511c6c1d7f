#pragma once
// "Tarih Seç" (Ttarihsec): the dates of an account report. Two date pickers that start today and yield
// whole days; "Seç" closes with OK. A one-date report hides the second row.

#include <QDate>
#include <QDialog>

class QLabel;
class QPushButton;

namespace tarvik {
class DatePicker;
}

class Ttarihsec : public QDialog
{
    Q_OBJECT
public:
    explicit Ttarihsec(QWidget *owner = nullptr, bool ikiTarih = true);

    QLabel *Label1, *Label2;
    tarvik::DatePicker *DateTimePicker1, *DateTimePicker2;
    QPushButton *Button1; // "Seç"

    QDate tarih1() const;
    QDate tarih2() const;
};

// A day as the server's date values count it: days since 30 December 1899 (the day's start).
double GunSayisi(const QDate &gun);
