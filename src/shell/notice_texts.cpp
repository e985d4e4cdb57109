/*
 * Holds the body text of the startup notice: fixed paragraphs joined into one std::string at
 * compile time, with kContactEmail appended at run time after the final colon.
 */
#include "shell/notice_texts.h"

namespace corvane::notice_texts {

std::string body() {
    return std::string(
               "本程序为MMDVM盒子更新联系人设计，由于要修改系统文件所以请您考虑好再使用，点上面的"
               "叉叉就可以关闭程序修改系统文件可能会收到软件开发者的警告甚至律师信，请您考虑好了再"
               "点确定。\n"
               "\n"
               "由于下载合并数据的文件比较大，所以修正后增加了断点续传功能，而且下载中转在临时目录"
               "，即使下载失败也不影响盒子性能。\n"
               "\n"
               "从1.07版以后如果没有大的需求暂停版本升级了，大家在使用过程中发现的BUG可以给我发邮件"
               ":") +
           kContactEmail;
}

}  // namespace corvane::notice_texts
