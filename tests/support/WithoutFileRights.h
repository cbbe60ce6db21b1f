#pragma once

// While it lives, file and folder permissions bind this thread even when it
// runs as root (whose rights to override them are set aside), so that a test
// of an unwritable file or folder means the same for every user.
class WithoutFileRights
{
public:
    WithoutFileRights();
    ~WithoutFileRights();

    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;

private:
    bool m_dropped = false;
};
