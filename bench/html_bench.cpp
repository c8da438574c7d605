// Throughput of the mail HTML pipeline on a corpus of generated, real-looking newsletters: table
// layouts with inline styles, Outlook conditional comments, a style sheet with media queries and
// web fonts, tracking pixels, click-tracked links and remote images. Gumbo's own parse-and-destroy of
// the same inputs is the yardstick: the pipeline's speed is printed as a ratio to it.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "privacy/mail_html_pipeline.h"

#include <gumbo.h>

namespace {

using tolvex::MailHTMLPipeline;

std::string head(std::mt19937& random) {
    std::string html =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:v=\"urn:schemas-microsoft-com:vml\" "
        "xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=UTF-8\"><meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1.0\"><title>Your weekly digest</title><!--[if mso]><xml><o:OfficeDocumentSettings>"
        "<o:PixelsPerInch>96</o:PixelsPerInch></o:OfficeDocumentSettings></xml><![endif]-->"
        "<style type=\"text/css\">@import url('https://fonts.example-cdn.com/css?family=Inter');"
        "@font-face{font-family:'Brand';src:url(https://static.shop.example/fonts/brand.woff2) "
        "format('woff2');}"
        "body{margin:0;padding:0;background:#f4f4f4 url(https://static.shop.example/img/bg.png) repeat;}"
        "/* layout */ table{border-collapse:collapse;} "
        ".btn{background:#1a73e8;color:#fff;border-radius:4px;}";
    for (int i = 0; i < 20; ++i)
        html += "@media only screen and (max-width:" + std::to_string(480 + i * 10) + "px){.col-" +
                std::to_string(i) + "{width:100%!important;display:block!important;}}";
    html += "</style></head>";
    (void)random;
    return html;
}

std::string article(std::mt19937& random, int index) {
    static const char* words[] = {"spring",   "collection", "offer",    "members", "exclusive",
                                  "delivery", "new",        "arrivals", "save",    "today",
                                  "limited",  "edition",    "free",     "returns"};
    std::uniform_int_distribution<int> pick(0, 13);
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += std::string(words[pick(random)]) + (i % 12 == 11 ? ". " : " ");
    const std::string id = std::to_string(index);
    return "<tr><td class=\"col-" + std::to_string(index % 20) +
           "\" style=\"padding:16px "
           "24px;font-family:Arial,Helvetica,sans-serif;font-size:15px;line-height:22px;"
           "color:#333333;\" align=\"left\" valign=\"top\"><table role=\"presentation\" width=\"100%\" "
           "cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td width=\"200\" style=\"width:200px\">"
           "<a href=\"https://click.shop.example/ls/click?upn=" +
           id +
           "&utm_source=newsletter&utm_medium=email&utm_campaign=spring&mc_eid=8f3a\" target=\"_blank\">"
           "<img src=\"https://images.shop.example/products/" +
           id + ".jpg\" width=\"200\" height=\"150\" alt=\"Product " + id +
           "\" style=\"display:block;border:0;outline:none;\" "
           "srcset=\"https://images.shop.example/products/" +
           id +
           "@2x.jpg 2x\"></a></td><td "
           "style=\"padding-left:16px;background-image:url('https://static.shop.example/"
           "img/card.png')\"><h2 style=\"margin:0 0 8px;font-size:20px;\">Item " +
           id + "</h2><p style=\"margin:0\">" + text +
           "</p><p><a class=\"btn\" href=\"https://www.shop.example/item/" + id +
           "?utm_source=newsletter&amp;ref=mail&amp;fbclid=IwAR0\" style=\"display:inline-block;padding:10px "
           "18px;"
           "text-decoration:none;\">Shop now at shop.example</a></p></td></tr></table></td></tr>";
}

std::string newsletter(std::mt19937& random, int articles) {
    std::string html = head(random);
    html +=
        "<body style=\"margin:0;padding:0;\" bgcolor=\"#f4f4f4\"><center><!--[if mso]><table width=\"600\">"
        "<tr><td><![endif]--><table width=\"600\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\" "
        "background=\"https://static.shop.example/img/frame.png\" style=\"max-width:600px;\">"
        "<tr><td><a href=\"https://www.shop.example/?utm_source=nl\"><img src=\"https://static.shop.example/"
        "logo.png\" width=\"160\" height=\"40\" alt=\"Shop\"></a></td></tr>";
    for (int i = 0; i < articles; ++i)
        html += article(random, i);
    html +=
        "<tr><td style=\"font-size:12px;color:#999;padding:24px\">You receive this mail because you signed "
        "up. "
        "<a href=\"https://shop.us5.list-manage.com/unsubscribe?u=1&id=2&e=3\">Unsubscribe</a> &middot; "
        "<a href=\"mailto:help@shop.example\">help@shop.example</a></td></tr></table><!--[if mso]></td></tr>"
        "</table><![endif]--></center><img "
        "src=\"https://shop.us5.list-manage.com/track/open.php?u=1&id=2&e=3\" "
        "width=\"1\" height=\"1\" alt=\"\"><img src=\"https://ct.sendgrid.net/wf/open?upn=abc\" alt=\"\" "
        "style=\"display:none\"></body></html>";
    return html;
}

// A field of /proc/self/status in bytes.
std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoul(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// How far the resident set rises above where it stood while one document at a time is run: the high-
// water mark is reset first, and memory freed earlier is handed back so that it is not reused unseen.
std::size_t peakGrowth(const std::function<void()>& run) {
    malloc_trim(0);
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const std::size_t before = statusBytes("VmRSS");
    run();
    const std::size_t peak = statusBytes("VmHWM");
    return peak > before ? peak - before : 0;
}

double measure(const char* name, const std::vector<std::string>& corpus, const std::string& large,
               const std::function<void(const std::string&)>& run) {
    std::size_t bytes = 0;
    for (const std::string& html : corpus)
        bytes += html.size();
    int rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    do {
        for (const std::string& html : corpus)
            run(html);
        ++rounds;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < 2.0);
    const std::size_t peak = peakGrowth([&] { run(large); });
    std::printf("%-28s %8.1f MB/s  peak %6.1f MB for %.2f MB (%4.1fx)  (%d rounds of %.1f MB)\n", name,
                bytes * rounds / seconds / 1e6, peak / 1e6, large.size() / 1e6,
                static_cast<double>(peak) / static_cast<double>(large.size()), rounds, bytes / 1e6);
    return bytes * rounds / seconds / 1e6;
}

} // namespace

int main() {
    std::mt19937 random(20);
    std::vector<std::string> corpus;
    for (int articles : {4, 8, 12, 20, 30, 50, 80, 120})
        corpus.push_back(newsletter(random, articles));
    // Peak memory is taken on one large newsletter, where the memory of a document shows.
    const std::string large = newsletter(random, 3000);
    const MailHTMLPipeline pipeline = MailHTMLPipeline::standard();
    std::size_t sink = 0;
    const double gumbo = measure("gumbo parse and destroy", corpus, large, [&](const std::string& html) {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
        sink += output->root->type;
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    });
    const double blocked = measure("process, remote blocked", corpus, large, [&](const std::string& html) {
        sink += pipeline.process(html, false).html.size();
    });
    measure("process, remote allowed", corpus, large,
            [&](const std::string& html) { sink += pipeline.process(html, true).html.size(); });
    measure("remoteHosts", corpus, large,
            [&](const std::string& html) { sink += pipeline.remoteHosts(html).size(); });
    measure("plainText", corpus, large,
            [&](const std::string& html) { sink += MailHTMLPipeline::plainText(html).size(); });
    std::printf("process (remote blocked) / gumbo parse: %.2f of gumbo's speed\n", blocked / gumbo);
    std::printf("(%zu)\n", sink % 10);
    return 0;
}
