/*
 * Checks step by step whether this installation can work with the service: settings, shared
 * library, plain and secure download, then log-ins with the test account and the user's own.
 * begin() enters a chain in which nextTest() advances m_index and calls the matching test, and
 * that test calls nextTest() again if the run may go on. The order matters, because the calls into
 * the library from test 2 on need the loading and initialising done in test 1. Results go to the
 * OutputBase passed in, which also remembers whether anything failed.
 */
#include "tests.h"

#include "outputbase.h"

#include "corvane/settings/deployment.h"
#include "corvane/settings/registry.h"
#include "quovra-binding/quovraapi.h"

#include <cstdio>

namespace {

// The application id the daemon uses too, unless the deployment names another.
QByteArray applicationId()
{
    // An empty value counts as not configured, so the caller gets "10" rather than an empty id.
    const QString configured = corvane::deployment::value(QStringLiteral("daemon/application_id"));
    return configured.isEmpty() ? QByteArrayLiteral("10") : configured.toLatin1();
}

} // namespace

// The output is not owned and has to outlive this object, since each test writes through it.
Tests::Tests(OutputBase* output)
    : QObject(nullptr)
    , m_output(output)
{
}

Tests::~Tests() = default;

void Tests::begin()
{
    nextTest();
}

void Tests::nextTest()
{
    // m_index starts at -1, so the first call selects case 0. The tests call back in here, so the
    // calls nest and the whole run happens inside the one begin() call. After test 5 the index
    // becomes 6 and takes the default branch.
    ++m_index;
    switch (m_index) {
    case 0: testConfiguration(); break;
    case 1: testApiLibrary(); break;
    case 2: testPlainDownload(); break;
    case 3: testSecureDownload(); break;
    case 4: testTestAccount(); break;
    case 5: testUserAccount(); break;
    default:
        // Only reached after test 1 loaded the library: a fatal error ends the run
        // before the index gets here.
        QuovraAPI::api_global_cleanup();
        m_output->complete();
        break;
    }
}

// Prints the values before judging them, so the report shows them even when the run ends here. A
// missing deployment file is an error and the later tests still run; an empty location is fatal
// and breaks the chain by returning without nextTest().
void Tests::testConfiguration()
{
    m_output->section(QStringLiteral("Load configuration."));
    corvane::registry settings;
    m_output->info(QStringLiteral("Using configuration:"));
    m_output->info(QStringLiteral("account: ") + settings.get_email());
    m_output->info(QStringLiteral("language: ") + settings.get_language());
    m_output->info(QStringLiteral("user location: ") + settings.get_location());
    m_output->info(QStringLiteral("global location: ") + settings.get_system_location());
    m_output->info(QStringLiteral("appdata location: ") + settings.get_data_store());
    m_output->info(QStringLiteral("user data location: ") + settings.get_user_data_path());
    m_output->info(QStringLiteral("upload folder path: ") + settings.get_default_folder_path());
    m_output->info(QStringLiteral("upload SSL: ") + QString::number(settings.get_ssl()));
    m_output->info(QStringLiteral("upload slots: ") + QString::number(settings.get_upload_slots()));

    // Secrets are not stored without the file (the cipher would have no key).
    if (!corvane::deployment::isLoaded())
        m_output->error(QStringLiteral("Deployment file missing."), corvane::deployment::missingFileText());

    if (settings.get_location().isEmpty()) {
        m_output->fatal(QStringLiteral("Location not set by the configuration."),
                        QStringLiteral("Check that you configuration files or registry settings are setup."));
        return;
    }
    nextTest();
}

void Tests::testApiLibrary()
{
    m_output->section(QStringLiteral("Import Quovra API shared library"));
    // The loader's result reads as true on failure, the reverse of what its name suggests.
    const bool failed = loadApiLibrary();
    // The loader prints its own progress lines; keep them ahead of ours.
    std::fflush(stdout);
    if (failed) {
        m_output->fatal(QStringLiteral("Failed to load Quovra API library."),
                        QStringLiteral("Be sure the shared library is in the same path as the binaries or that "
                                       "your config file points to it."));
        return;
    }
    m_output->info(QStringLiteral("Success: Shared Quovra API library loaded."));
    // Has to follow a successful load and come before the downloads. The matching cleanup is made
    // by nextTest() at the end of the chain.
    QuovraAPI::api_global_init(0);
    nextTest();
}

void Tests::testDownload(const QString& scheme, const QString& solution)
{
    corvane::registry settings;
    const QString url
        = scheme + corvane::deployment::webHost(settings.get_upload_server()) + QStringLiteral("/blank.html");
    const QByteArray url8 = url.toLocal8Bit();
    char* body = nullptr;
    long length = 0;
    const long status = QuovraAPI::get_response_from_url(url8.constData(), nullptr, 0, &body, &length, 0);
    // Only the status is judged. The body is the library's allocation and is released whatever the
    // status was.
    QuovraAPI::api_free(body);
    if (status == QVAPI_HTTP_OK)
        m_output->info(QStringLiteral("Success"));
    else
        m_output->error(QStringLiteral("Unable to access url:") + url + QStringLiteral(" Response:")
                            + QString::number(status),
                        solution);
}

void Tests::testPlainDownload()
{
    m_output->section(QStringLiteral("Test non-SSL download"));
    testDownload(QStringLiteral("http://"), QStringLiteral("Verify internet connection."));
    nextTest();
}

void Tests::testSecureDownload()
{
    m_output->section(QStringLiteral("Test SSL download"));
    testDownload(QStringLiteral("https://"),
                 QStringLiteral("If non-SSL url succeeds, SSL may not be enabled in cURL."));
    nextTest();
}

int Tests::sessionToken(const QString& email, const QString& password)
{
    // The byte arrays are named locals so that the pointers handed to the library stay valid for
    // the whole call.
    const QByteArray email8 = email.toUtf8();
    const QByteArray password8 = password.toUtf8();
    const QByteArray appId = applicationId();
    const QByteArray appKey = corvane::deployment::applicationKey();
    char* token = nullptr;
    const int result = QuovraAPI::get_session_token(email8.constData(), password8.constData(), appId.constData(),
                                                    appKey.constData(), &token);
    // The token itself is not needed: the result code alone tells the callers whether the log-in
    // worked.
    QuovraAPI::api_free(token);
    return result;
}

void Tests::testTestAccount()
{
    m_output->section(QStringLiteral("Connect to Quovra test account."));
    const QString email = corvane::deployment::testAccountEmail();
    const QString password = corvane::deployment::testAccountPassword();
    if (email.isEmpty() || password.isEmpty()) {
        // The test account belongs to the installation, never to the code: without
        // it this check cannot run, and that is a failure to report, not a pass.
        const QString file = corvane::deployment::filePath();
        m_output->error(QStringLiteral("Test account not configured."),
                        QStringLiteral("Set test_account_email and test_account_password under [diagnostics] in ")
                            + (file.isEmpty() ? QStringLiteral("tandro-deployment.ini") : file) + QStringLiteral("."));
    } else if (sessionToken(email, password) == 0) {
        m_output->info(QStringLiteral("Success"));
    } else {
        m_output->error(QStringLiteral("Unable to connect using test account."),
                        QStringLiteral("If SSL downloaded succeeded, then check encryption or test account status."));
    }
    nextTest();
}

void Tests::testUserAccount()
{
    m_output->section(QStringLiteral("Connect to user's account."));
    corvane::registry settings;
    const QString email = settings.get_email();
    const QString password = settings.get_password();
    // A user account is optional, so its absence is only an info line and leaves the exit status
    // alone, whereas a missing test account is an error.
    if (email.isEmpty() || password.isEmpty()) {
        m_output->info(QStringLiteral("User account not setup. Skipping test."));
    } else if (sessionToken(email, password) == 0) {
        m_output->info(QStringLiteral("Success"));
    } else {
        m_output->error(QStringLiteral("Unable to connect using user's account information."),
                        QStringLiteral("Check username and password to verify they are correct."));
    }
    nextTest();
}
