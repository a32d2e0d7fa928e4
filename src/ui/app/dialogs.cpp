/*
 * CommonDialog copies its public fields into a Dialogs::FileRequest and lets a Dialogs object show
 * it, writing the chosen path back to FileName. QtDialogs shows these requests and messages with
 * Qt dialogs, turning a bar-separated filter string into Qt name filters.
 */
#include "ui/app/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

bool CommonDialog::ShowOpen()
{
    return show(false);
}

bool CommonDialog::ShowSave()
{
    return show(true);
}

// Without a Dialogs object, or when the user cancels, it returns false and FileName stays as it
// was.
bool CommonDialog::show(bool save)
{
    if (!m_dialogs)
        return false;
    Dialogs::FileRequest r;
    r.save = save;
    r.title = DialogTitle;
    r.filter = Filter;
    r.filterIndex = FilterIndex;
    r.initDir = InitDir;
    r.fileName = FileName;
    // Only the bit of value 2 counts: Flags 3 asks before overwriting, Flags 1 does not.
    r.confirmOverwrite = (Flags & 2) != 0;
    const auto chosen = m_dialogs->file(r);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

QString existingFolderOrHome(const QString &folder)
{
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void QtDialogs::message(const QString &title, const QString &text, Icon icon)
{
    QMessageBox::Icon i = QMessageBox::Information;
    if (icon == Warning)
        i = QMessageBox::Warning;
    else if (icon == Critical)
        i = QMessageBox::Critical;
    QPointer<QMessageBox> box = new QMessageBox(i, title, text, QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->exec();
}

// "desc|*.txt|desc2|*.a" -> "desc (*.txt);;desc2 (*.a)"
static QStringList qtFilters(const QString &filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Parts are read in pairs; a final description without a pattern is dropped, so "a|*.a|b"
    // gives one filter.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    return out;
}

std::optional<QString> QtDialogs::file(const FileRequest &r)
{
    QPointer<QFileDialog> d = new QFileDialog(m_parent, r.title);
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    d->setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d->setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!r.confirmOverwrite)
        d->setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!r.defaultSuffix.isEmpty())
        d->setDefaultSuffix(r.defaultSuffix);
    const QStringList filters = qtFilters(r.filter);
    if (!filters.isEmpty()) {
        d->setNameFilters(filters);
        // FilterIndex counts from 1; zero or less selects the first filter.
        d->selectNameFilter(filters.value(qMax(0, r.filterIndex - 1)));
    }
    QString dir = r.initDir;
    if (!r.fileName.isEmpty()) {
        const QFileInfo fi(r.fileName);
        // An absolute FileName opens the dialog in its own folder instead of InitDir; only the
        // bare name is preselected.
        if (fi.isAbsolute())
            dir = fi.absolutePath();
        d->selectFile(fi.fileName());
    }
    d->setDirectory(existingFolderOrHome(dir));
    const int result = d->exec();
    // exec runs a nested event loop in which the parent may be deleted, taking the dialog with it;
    // the QPointer then reads null.
    if (!d)
        return std::nullopt; // the dialog went away with its parent
    std::optional<QString> chosen;
    if (result == QDialog::Accepted && !d->selectedFiles().isEmpty())
        chosen = d->selectedFiles().first();
    delete d;
    return chosen;
}
