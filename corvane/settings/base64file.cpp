#include "corvane/settings/base64file.h"

#include "corvane/settings/base64decoder.h"
#include "corvane/settings/base64encoder.h"

#include <boost/iostreams/device/file.hpp>
#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {

Base64File::Base64File(const std::string& path)
    : m_path(path)
{
}

bool Base64File::write(const std::string& text)
{
    // A temporary file beside the target, created 0600, then renamed over it: a crash
    // or a full disk never leaves a half-written file behind.
    std::vector<char> tmpl(m_path.begin(), m_path.end());
    const std::string suffix = ".tmpXXXXXX";
    tmpl.insert(tmpl.end(), suffix.begin(), suffix.end());
    tmpl.push_back('\0');
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC); // mkostemp creates it 0600
    if (fd < 0)
        return false;
    const std::string tmpPath(tmpl.data());
    bool ok = false;
    try {
        boost::iostreams::filtering_ostream out;
        out.push(Base64Encoder(), 128);
        out.push(boost::iostreams::file_descriptor_sink(fd, boost::iostreams::never_close_handle), 4096);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        ok = static_cast<bool>(out);
        out.reset();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        ok = false;
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmpPath.c_str(), m_path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmpPath.c_str());
    return ok;
}

std::string Base64File::read() const
{
    std::string collected;
    try {
        boost::iostreams::file_source source(m_path, BOOST_IOS::in | BOOST_IOS::binary);
        if (!source.is_open())
            return collected;
        boost::iostreams::filtering_istream in;
        in.push(Base64Decoder(true), 128);
        in.push(source);
        char buf[4096];
        while (in) {
            in.read(buf, sizeof buf);
            collected.append(buf, static_cast<size_t>(in.gcount()));
        }
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    return collected;
}

} // namespace corvane
