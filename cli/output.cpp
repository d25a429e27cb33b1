#include "cli/output.h"

#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/wipe.h"

namespace morvane::cli {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

[[noreturn]] void ThrowCannotWrite() {
  throw rtl::Error("Cannot write to standard output");
}

// RFC 4180: a field that holds a comma, a double quote or a line break is quoted, and its double
// quotes are doubled.
void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

// RFC 8259: the quotation mark, the reverse solidus and the control characters are escaped.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

LineOutput::LineOutput(const std::optional<std::string>& path, Format format) {
  if (path && *path != "-")
    file_ = std::make_unique<rtl::PasswordListWriter>(*path);
  ending_ = (path || format == Format::Csv) ? "\r\n" : "\n";
}

void LineOutput::Line(std::string_view line) {
  if (file_) {
    file_->Add(line);
    return;
  }
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
      std::fwrite(ending_.data(), 1, ending_.size(), stdout) != ending_.size()) {
    ThrowCannotWrite();
  }
}

void LineOutput::Commit() {
  if (file_) {
    file_->Commit();
  } else if (std::fflush(stdout) != 0) {
    ThrowCannotWrite();
  }
}

std::optional<std::string> HeaderLine(Format format, Columns columns) {
  if (format != Format::Csv && format != Format::Tsv)
    return std::nullopt;
  const std::string_view separator = format == Format::Csv ? "," : "\t";
  std::string header;
  if (columns.number)
    header.append("number").append(separator);
  if (columns.name)
    header.append("name").append(separator);
  header += "password";
  return header;
}

void AppendRecord(std::string& out, Format format, Columns columns, std::int64_t number,
                  std::string_view name, std::string_view password) {
  const std::string numberText = rtl::IntToStr(number);
  switch (format) {
    case Format::Text:
      break;
    case Format::Csv:
    case Format::Tsv: {
      const char separator = format == Format::Csv ? ',' : '\t';
      const auto field = [&](std::string_view text) {
        if (format == Format::Csv)
          AppendCsvField(out, text);
        else
          out += text;
      };
      if (columns.number) {
        out += numberText;
        out += separator;
      }
      if (columns.name) {
        field(name);
        out += separator;
      }
      field(password);
      break;
    }
    case Format::Json:
      out += '{';
      if (columns.number)
        out.append("\"number\":").append(numberText).append(",");
      if (columns.name) {
        out += "\"name\":";
        AppendJsonString(out, name);
        out += ',';
      }
      out += "\"password\":";
      AppendJsonString(out, password);
      out += '}';
      break;
  }
}

void CheckFitsTsv(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (name.find_first_of("\t\r\n") != std::string::npos) {
      throw rtl::Error("The user name '" + name +
                       "' holds a tab, which TSV cannot hold; use --format csv or json");
    }
  }
}

RowWriter::RowWriter(LineOutput& out, Format format, Columns columns,
                     const std::vector<std::string>& names)
    : out_(out), format_(format), columns_(columns), names_(names) {
  if (const auto header = HeaderLine(format, columns))
    out_.Line(*header);
}

RowWriter::~RowWriter() {
  rtl::Wipe(record_);
}

void RowWriter::RowReady(const std::string& row) {
  if (format_ == Format::Text) {
    out_.Line(row);
    return;
  }
  ++number_;
  const auto index = static_cast<std::size_t>(number_ - 1);
  if (columns_.name && index >= names_.size())
    rtl::ThrowListIndexOutOfBounds(number_ - 1);
  record_.clear();
  AppendRecord(record_, format_, columns_, number_, columns_.name ? names_[index] : "", row);
  out_.Line(record_);
}

}  // namespace morvane::cli
