#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Runs programs as root under one process-wide administrator authorization (the user is asked for a
// password at most once per process), and the administrator checks on Qt strings.
class AdminExecution {
public:
    // True when the program was started with administrator rights; its exit status is not looked at.
    // `output` receives its standard output, read line by line (see the source for the last line).
    static bool execute(QWidget* parent, const QString& program, const QStringList& arguments, QString& output);
    // The exit status a root step echoed as its last output line; -100500 when there is none.
    static int getErroCode(const QString& output);

    static bool verify(const QString& user, const QString& password, const QString& third);
    static bool isCurrentUserAnAdmin();
    static bool hasAdminRights();
};
