#pragma once

// Makes T a process-wide single instance, made on first use and never destroyed, so
// threads still running at exit never meet a dead object.
template <class T>
class CSingleton {
public:
    static T* GetInstance()
    {
        static T* instance = new T;
        return instance;
    }

    virtual ~CSingleton() = default;

protected:
    CSingleton() = default;
};
