#include "corvane/settings/base64file.h"

#include "corvane/settings/base64decoder.h"
#include "corvane/settings/base64encoder.h"

#include "corvane/files/replacefile.h"

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/device/file.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <iostream>

namespace corvane {

Base64File::Base64File(const std::string& path)
    : m_path(path)
{
}

bool Base64File::write(const std::string& text, std::string* error)
{
    // The whole text is encoded in memory first: the encoder writes its last group
    // only when its chain closes, and a file sink at the end of the chain would take
    // those bytes after any state that could still be checked. The encoded bytes then
    // replace the file in one checked step, so a full disk leaves the old file whole.
    std::string encoded;
    try {
        boost::iostreams::filtering_ostream out;
        out.push(Base64Encoder(), 128);
        out.push(boost::iostreams::back_inserter(encoded), 4096);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        const bool written = static_cast<bool>(out);
        out.reset(); // closes the chain: the encoder's last group, then the buffers
        if (!written) {
            if (error)
                *error = "cannot encode";
            return false;
        }
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        if (error)
            *error = e.what();
        return false;
    }
    return replaceFile(m_path, encoded.data(), encoded.size(), error);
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
