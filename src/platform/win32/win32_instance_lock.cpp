/*
 * Implements the single-instance lock as a named mutex created already owned. The lock is held
 * exactly while m_handle is non-null: tryAcquire() keeps the handle only when this process created
 * the mutex, and release() gives it up.
 */
#include "platform/win32/win32_instance_lock.h"

#include "platform/win32/win32_windows.h"

#include <QCoreApplication>

Win32InstanceLock::Win32InstanceLock(QString name) : m_name(std::move(name)) {}

Win32InstanceLock::~Win32InstanceLock() {
    release();
}

bool Win32InstanceLock::tryAcquire() {
    if (m_handle != nullptr)
        return true;
    m_error.clear();
    const std::wstring name = m_name.toStdWString();
    HANDLE handle = CreateMutexW(nullptr, TRUE, name.c_str());
    // Read at once, before any other call can overwrite it. With ERROR_ALREADY_EXISTS the handle
    // is valid but refers to the mutex another process made.
    const DWORD error = GetLastError();
    if (handle == nullptr) {
        m_error =
            QCoreApplication::translate("Platform", "Cannot create the mutex \"%1\" (error %2).")
                .arg(m_name)
                .arg(error);
        return false;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        // Another process holds the name, so our handle is closed and m_error stays empty. A false
        // return with no error string therefore means another instance runs.
        CloseHandle(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

void Win32InstanceLock::release() {
    if (m_handle == nullptr)
        return;
    ReleaseMutex(m_handle);
    CloseHandle(m_handle);
    m_handle = nullptr;
}

bool Win32InstanceLock::isHeld() const {
    return m_handle != nullptr;
}

QString Win32InstanceLock::errorString() const {
    return m_error;
}
