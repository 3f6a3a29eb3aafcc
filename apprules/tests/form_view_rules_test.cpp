// How a designed form shows a record, as the desktop's form window and the handheld's form view both read
// it: the form a record opens in, the items that show their field, captions from the record, when a
// conditional item shows, the "Record n of m" title and the popup value a List selects.
#include "form_view_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "engine_test_support.h"
#include "form_fixtures.h"
#include "forms_file.h"
#include "identity.h"
#include "image_bits.h"
#include "pdb_format.h"
#include "record_image.h"
#include "layout_fixtures.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

// Field numbers the fixture gives each type. kNoSuchField names no defined field, and every rule
// is expected to refuse it: no field shown, a popup index of -1.
enum Field { kText = 0, kNumber, kTick, kPicture, kLinkField, kChoice, kSecret, kEmptyText, kNoSuchField = 100 };

// A layout of eight fields, each of a different type, plus one record buffer built for it. kSecret
// is the only field marked encrypted.
class FormViewRulesTest : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    Define(kText, kFieldText, "Name", 20);
    Define(kNumber, kFieldInteger, "Count", 4);
    Define(kTick, kFieldCheckBox, "Done", 1);
    Define(kPicture, kFieldImage, "Sketch", 0);
    Define(kLinkField, kFieldLink, "Orders", 4);
    Define(kChoice, kFieldPopup, "Colour", 14);
    Define(kSecret, kFieldText, "Code", 20);
    Define(kEmptyText, kFieldText, "Note", 20);
    // Marking kSecret encrypted hides nothing by itself. Its value is hidden only once Encipher
    // sets the record's flag.
    EditLayout(db, [&](auto& layout) { layout.fields[kSecret].encrypted = 1; });
    // The buffer is built only after every field is defined, because FullRecordSize depends on the
    // finished layout.
    FreshRecord();
  }
  // Zeroes and re-initialises the buffer, then sets only Text, Secret, EmptyText and Number. Tick,
  // Choice, Picture and Link keep what InitRecordBuffer gives them, and the condition cases rely
  // on those reading as unticked, no value and no ink.
  void FreshRecord() {
    buffer.assign(db.FullRecordSize(), 0);
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldValue(kText, "Ann", buffer.data(), db);
    SetFieldValue(kSecret, "1234", buffer.data(), db);
    SetFieldValue(kEmptyText, "", buffer.data(), db);
    // The Integer field's four value bytes. The caption case expects them to read as "7".
    const uint8_t seven[4] = {7, 0, 0, 0};
    SetFieldValue(kNumber, seven, buffer.data(), db);
  }
  // Starts from the field's current definition, so only type, length and name change and its other
  // attributes stay. snprintf cuts a long name to the name array and always terminates it.
  void Define(int field, int type, const char* name, int length) {
    FieldDefinition def = db.GetInfo().fields[field];
    def.type = static_cast<decltype(def.type)>(type);
    def.length = static_cast<decltype(def.length)>(length);
    std::snprintf(def.name, sizeof def.name, "%s", name);
    db.Layout().SetFieldDefinition(field, def);
  }
  // Marks the record enciphered (its header's flag 0x20); only fields marked encrypted are then hidden.
  void Encipher() {
    RecordSyncHeader header;
    // If the header cannot be decoded, the ASSERT returns from this helper only, and the test that
    // called it goes on.
    ASSERT_TRUE(DecodeImageSyncHeader(buffer.data(), static_cast<uint32_t>(buffer.size()), &header));
    header.flags = static_cast<uint8_t>(header.flags | 0x20);
    PutRecordSyncHeader(header, buffer.data());
  }
  // Sets one pixel, at (3, 4), of the Picture field's image, so an "image with ink" condition has
  // something to find. The ASSERT first checks that the field is long enough to hold a whole image
  // value.
  void Ink() {
    int length = 0;
    const int offset = FieldOffsetAndLength(kPicture, buffer.data(), db.FullRecordSize(), &length);
    ASSERT_GE(length, kImageValueSize);
    SetImagePixel(buffer.data() + offset, 3, 4, true);
  }
  CorvalinPDB db;
  std::vector<uint8_t> buffer;
};

// Builds a 10 x 10 item at the origin, bound to a field. The caption "designed" is set on every
// item, so a check can tell a caption taken from the record from the one the form was designed
// with.
FormItem Item(int type, int field, int captionSource = kCaptionOther, int id = 1) {
  FormItem item = form_fixtures::MakeItem(type, id, 0, 0, 10, 10, field);
  item.captionSource = static_cast<decltype(item.captionSource)>(captionSource);
  form_fixtures::SetCaption(item, "designed");
  return item;
}

FormRecord& AddForm(FormPDB& forms, int formId) { return form_fixtures::AddForm(forms, formId, "Form"); }

}  // namespace

// Slots 0 to 3 hold forms 1000, 1100, 1150 and 1200. Slots 1 and 3 are both marked as the desktop
// edit start, and slot 1 is expected, so the first marked slot wins. No form is marked for device
// edit, so that case gives -1.
TEST(FormViewRulesFormsTest, StartFormByProgramAndModeAndFormById) {
  FormPDB forms;
  AddForm(forms, 1000);
  FormRecord& desktopEdit = AddForm(forms, 1100);
  desktopEdit.startDesktopEdit = 1;
  AddForm(forms, 1150);
  // Form 1200 is still expected at slot 3, so it does not fill the emptied slot 2.
  forms.DeleteForm(2, 1);  // an empty slot is passed over
  FormRecord& both = AddForm(forms, 1200);
  both.startDesktopNew = both.startSmartphoneNew = both.startDesktopEdit = 1;
  const struct {
    FormShownOn shownOn;
    bool isNew;
    int slot;
  } starts[] = {{FormShownOn::kDesktop, false, 1},
                {FormShownOn::kDesktop, true, 3},
                {FormShownOn::kDevice, true, 3},
                {FormShownOn::kDevice, false, -1}};
  // Each case streams isNew, so a failure names the case that broke.
  for (const auto& c : starts) EXPECT_EQ(StartFormSlot(forms, c.shownOn, c.isNew), c.slot) << c.isNew;

  EXPECT_EQ(FormSlotOfId(forms, 1000), 0);
  EXPECT_EQ(FormSlotOfId(forms, 1200), 3);
  EXPECT_EQ(FormSlotOfId(forms, 1300), -1);
  // A forms file with no forms has no start form in any mode.
  EXPECT_EQ(StartFormSlot(FormPDB(), FormShownOn::kDesktop, false), -1);
}

TEST(FormViewRulesFormsTest, ItemsByIdWithinTheFormsItems) {
  FormRecord form;
  // The three items take indexes 0, 1 and 2, with ids 5, 7 and 9. A lookup by id returns the
  // index.
  for (int id : {5, 7, 9}) form.items[form.itemCount++] = Item(kItemLabel, -1, kCaptionOther, id);
  form.items[3].itemId = 11;  // beyond the item count: not an item of the form
  EXPECT_EQ(FormItemIndexOfId(form, 7), 1);
  EXPECT_EQ(FormItemIndexOfId(form, 11), -1);
  // Id 0 belongs to none of the counted items, so it is not found.
  EXPECT_EQ(FormItemIndexOfId(form, 0), -1);
  form.itemCount = 250;  // a damaged count reads at most the 100 items a form holds
  EXPECT_EQ(FormItemCount(form), kMaxFormItems);
}

// Whether an item shows its field depends on both the item type and the program. A Picture Button
// shows a Text field on the desktop only, and an item bound to field -1 or to kNoSuchField never
// shows one.
TEST_F(FormViewRulesTest, ItemShowsItsFieldByTypeAndProgram) {
  const struct {
    int itemType, field;
    FormShownOn shownOn;
    bool shows;
  } cases[] = {
      {kItemTextEntry, kText, FormShownOn::kDesktop, true},
      {kItemTextEntry, kTick, FormShownOn::kDevice, false},
      {kItemCheckBox, kTick, FormShownOn::kDevice, true},
      {kItemButton, kPicture, FormShownOn::kDesktop, true},  // the desktop's Button shows an Image field
      {kItemButton, kPicture, FormShownOn::kDevice, false},
      {kItemPictureButton, kText, FormShownOn::kDesktop, true},
      {kItemPictureButton, kText, FormShownOn::kDevice, false},
      {kItemLabel, -1, FormShownOn::kDesktop, false},
      {kItemLabel, kNoSuchField, FormShownOn::kDevice, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ItemShowsField(db, Item(c.itemType, c.field), c.shownOn), c.shows) << c.itemType << "/" << c.field;
}

// Encipher runs first, so the kSecret case sees a hidden value. Every other case reads unencrypted
// fields, which stay readable.
TEST_F(FormViewRulesTest, CaptionsComeFromTheFieldsNameOrValue) {
  Encipher();
  const struct {
    int itemType, field, source;
    bool withRecord;
    const char* caption;  // null: the designed caption stays
  } cases[] = {
      {kItemLabel, kText, kCaptionFieldName, true, "Name"},
      {kItemLabel, kText, kCaptionFieldValue, true, "Ann"},
      {kItemButton, kNumber, kCaptionFieldValue, true, "7"},
      {kItemLabel, kSecret, kCaptionFieldValue, true, kEncryptedCaption},  // enciphered: never the value
      {kItemLabel, kText, kCaptionFieldValue, false, ""},                  // no record: no value
      {kItemLabel, kText, kCaptionOther, true, nullptr},
      {kItemTextEntry, kText, kCaptionFieldValue, true, nullptr},  // an entry's caption is not its value
      {kItemCheckBox, kText, kCaptionFieldValue, true, nullptr},   // a value the item may not show
      {kItemCheckBox, kText, kCaptionFieldName, true, "Name"},     // while the name always may
      {kItemLabel, -1, kCaptionFieldName, true, nullptr},
  };
  FormRecord form;
  for (const auto& c : cases) {
    const FormItem item = Item(c.itemType, c.field, c.source);
    std::string caption = "untouched";
    // The return value says whether a caption was produced. When it is false, caption must still
    // read "untouched".
    const bool changed = ItemCaptionFromRecord(db, item, c.withRecord ? buffer.data() : nullptr, FormShownOn::kDesktop,
                                               &caption);
    EXPECT_EQ(changed, c.caption != nullptr) << c.itemType << "/" << c.field << "/" << c.source;
    EXPECT_EQ(caption, c.caption ? c.caption : "untouched");
    // Only the cases that have a record go into the form, because FillItemCaptions is given the
    // buffer and could not reproduce the null-record case.
    if (c.withRecord) form.items[form.itemCount++] = item;
  }
  // The same captions land in the items' caption texts, the designed ones kept.
  FillItemCaptions(db, form, buffer.data(), FormShownOn::kDesktop);
  // k walks the cases and n walks the form's items. Skipping the no-record case keeps the two in
  // step.
  for (int k = 0, n = 0; k < static_cast<int>(std::size(cases)); ++k) {
    if (!cases[k].withRecord) continue;
    EXPECT_STREQ(form.items[n++].captionText, cases[k].caption ? cases[k].caption : "designed") << k;
  }
}

// SetItemCaption keeps at most kCaptionTextSize characters: 300 'x' leave exactly that many. A
// later shorter caption replaces the whole text.
TEST_F(FormViewRulesTest, CaptionTextIsCutToItsRoom) {
  FormItem item = Item(kItemLabel, kText);
  SetItemCaption(item, std::string(300, 'x'));
  EXPECT_EQ(std::strlen(item.captionText), static_cast<size_t>(kCaptionTextSize));
  SetItemCaption(item, "short");
  EXPECT_STREQ(item.captionText, "short");  // nothing of the longer caption is left behind
}

// Each case names a preparation step, if any, and the answer a Link field's callback gives. asked
// records which field the callback was asked about.
TEST_F(FormViewRulesTest, ConditionsHoldByTheFieldsValue) {
  const struct {
    const char* what;
    int field;
    void (FormViewRulesTest::*prepare)();
    bool withRecord;
    bool linkAnswer;
    bool holds;
  } cases[] = {
      {"text with a value", kText, nullptr, true, false, true},
      {"empty text", kEmptyText, nullptr, true, false, false},
      {"integer 7", kNumber, nullptr, true, false, true},
      {"unticked check box", kTick, nullptr, true, false, false},
      {"popup without a value", kChoice, nullptr, true, false, false},
      {"image without ink", kPicture, nullptr, true, false, false},
      {"image with ink", kPicture, &FormViewRulesTest::Ink, true, false, true},
      {"link: the caller's answer, no", kLinkField, nullptr, true, false, false},
      {"link: the caller's answer, yes", kLinkField, nullptr, true, true, true},
      {"enciphered value", kSecret, &FormViewRulesTest::Encipher, true, false, false},
      {"no condition field", -1, nullptr, true, false, true},
      {"no record", kEmptyText, nullptr, false, false, true},
  };
  for (const auto& c : cases) {
    // The record is rebuilt for each case, so ink or the enciphered flag from one case cannot
    // carry into the next.
    FreshRecord();
    if (c.prepare) (this->*c.prepare)();
    int asked = -1;
    const bool holds = ItemConditionHolds(db, c.withRecord ? buffer.data() : nullptr, c.field, [&](int field) {
      asked = field;
      return c.linkAnswer;
    });
    EXPECT_EQ(holds, c.holds) << c.what;
    // The callback is expected to be asked only for the Link field. It is never asked for fields
    // whose own value decides.
    EXPECT_EQ(asked, c.field == kLinkField ? kLinkField : -1) << c.what;
  }
  // Without anyone to ask, a Link condition holds.
  EXPECT_TRUE(ItemConditionHolds(db, buffer.data(), kLinkField, nullptr));
}

TEST_F(FormViewRulesTest, VisibilityAlwaysNeverOrByCondition) {
  // The item is bound to no field, but its condition is kEmptyText, which FreshRecord leaves
  // empty. Conditional visibility therefore hides the item, while kVisibleYes shows it regardless.
  FormItem item = Item(kItemLabel, -1);
  item.conditionField = kEmptyText;
  const struct {
    int visibility;
    bool shows;
  } cases[] = {{kVisibleYes, true}, {kVisibleNo, false}, {kVisibleConditional, false}};
  for (const auto& c : cases) {
    item.visibility = static_cast<decltype(item.visibility)>(c.visibility);
    EXPECT_EQ(ItemVisibleForRecord(db, item, buffer.data(), nullptr), c.shows) << c.visibility;
  }
}

// Title mode 1 gives the form's name. Mode 3 gives "Record n of m" with n = position + 1, so
// position 4 of 9 reads "Record 5 of 9". A new record counts as one past the end, so (new, 4, 9)
// reads "Record 10 of 10". Mode 7 returns false and leaves the title as it was.
TEST_F(FormViewRulesTest, RecordNOfMTitleIsKeptInTheForm) {
  FormRecord form;
  std::snprintf(form.formName, sizeof form.formName, "%s", "People");
  std::snprintf(form.titleText(), kCaptionTextSize + 1, "%s", "a much longer designed title");
  std::string title;
  form.titleMode() = 1;
  ASSERT_TRUE(UpdateFormTitle(form, false, 4, 9, &title));
  EXPECT_EQ(title, "People");
  EXPECT_STREQ(form.titleText(), "a much longer designed title");  // only mode 3 writes it
  form.titleMode() = 3;
  ASSERT_TRUE(UpdateFormTitle(form, false, 4, 9, &title));
  EXPECT_EQ(title, "Record 5 of 9");
  EXPECT_STREQ(form.titleText(), "Record 5 of 9");
  ASSERT_TRUE(UpdateFormTitle(form, true, 4, 9, &title));
  EXPECT_EQ(title, "Record 10 of 10");
  form.titleMode() = 7;
  title = "kept";
  EXPECT_FALSE(UpdateFormTitle(form, false, 0, 1, &title));
  EXPECT_EQ(title, "kept");
}

// Three values are added to kChoice's list. Storing the encoded key of value 2 in the record makes
// the lookup return 2. A null record or an unknown field gives -1.
TEST_F(FormViewRulesTest, ListSelectsThePopupValueTheRecordNames) {
  for (const char* text : {"Red", "Green", "Blue"}) ASSERT_GE(db.Popups().AddPopupItem(text, kChoice), 0);
  EXPECT_EQ(PopupIndexOfField(db, buffer.data(), kChoice), -1);  // the empty key
  RecordKey key;
  db.Popups().GetPopupItemKey(&key, kChoice, 2);
  uint8_t bytes[kRecordKeySize] = {};
  EncodeRecordKey(key, bytes);
  SetFieldValue(kChoice, bytes, buffer.data(), db);
  EXPECT_EQ(PopupIndexOfField(db, buffer.data(), kChoice), 2);
  EXPECT_EQ(PopupIndexOfField(db, nullptr, kChoice), -1);
  EXPECT_EQ(PopupIndexOfField(db, buffer.data(), kNoSuchField), -1);
}

// The step a Button or Tab shows by is expected only when a step action sits beside another real
// action. Next with Previous gives Next, because the first action is taken. A lone step, a pair
// without a step, and any Picture Button all give 0.
TEST(FormViewRulesItemsTest, StepButtonsShowByTheStepBesideAnotherAction) {
  const struct {
    int itemType, first, second, step;
  } cases[] = {
      {kItemButton, kActionPreviousRecord, kActionSaveAndClose, kActionPreviousRecord},
      {kItemTab, kActionJumpToForm, kActionNextRecord, kActionNextRecord},
      {kItemButton, kActionNextRecord, kActionDoNothing, 0},  // a step alone always shows
      {kItemButton, kActionNextRecord, kActionPreviousRecord, kActionNextRecord},  // the first action decides
      {kItemButton, kActionClear, kActionSaveAndClose, 0},
      {kItemPictureButton, kActionPreviousRecord, kActionSaveAndClose, 0},  // only Buttons and Tabs hide
  };
  for (const auto& c : cases) {
    FormItem item = form_fixtures::MakeItem(c.itemType, 1, 0, 0, 10, 10);
    form_fixtures::SetActions(item, c.first, c.second);
    EXPECT_EQ(ItemRecordStep(item), c.step) << c.itemType << ": " << c.first << ", " << c.second;
  }
}

// Walks every field type. The desktop's Picture Button shows exactly the types that name a picture
// file, and the device's shows none.
TEST(FormViewRulesItemsTest, PictureFilesAreNamedByTextLikeFields) {
  for (int type = 0; type <= kFieldExternal; ++type) {
    const bool names = type == kFieldText || type == kFieldPopup || type == kFieldNote || type == kFieldDbPopup ||
                       type == kFieldRelationship;
    EXPECT_EQ(FieldNamesPicture(type), names) << type;
    EXPECT_EQ(ItemShowsFieldType(kItemPictureButton, type, FormShownOn::kDesktop), names) << type;
    EXPECT_FALSE(ItemShowsFieldType(kItemPictureButton, type, FormShownOn::kDevice)) << type;
  }
}

// Three records are added and the filter table is built over them, giving positions 0 to 2. There
// is nothing before position 0 and nothing after position 2, while each has a neighbour on its
// other side.
TEST_F(FormViewRulesTest, FilterHasRecordsBesideTheCurrentOne) {
  for (int r = 0; r < 3; ++r) {
    FreshRecord();
    // AddRecordEx is expected to return 1 for each record added.
    ASSERT_EQ(db.AddRecordEx(buffer.data(), 1), 1);
  }
  db.CreateFilterTable();
  const struct {
    int32_t position;
    bool backwards, found;
  } cases[] = {{0, true, false}, {0, false, true}, {1, true, true}, {2, false, false}, {2, true, true}};
  for (const auto& c : cases)
    EXPECT_EQ(FilterHasRecordBeside(db, c.position, c.backwards), c.found) << c.position << "/" << c.backwards;
}

// Either a point or a comma reads as the decimal mark. 20 is accepted but 20.01 is not, and zero,
// negatives, empty, non-numeric and null texts are all refused. "1.2345678" reads as 1.234 from
// its first five characters.
TEST(FormViewRulesFormsTest, ScaleTextsReadWithinTheirRoom) {
  const struct {
    const char* text;
    double scale;
  } cases[] = {{"1.5", 1.5}, {"2,25", 2.25}, {"20", 20}, {"20.01", -1}, {"0", -1}, {"-2", -1}, {"", -1},
               {"x", -1},    {nullptr, -1},  {"1.250", 1.25},
               {"1.2345678", 1.234}};  // only the first five characters are read
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ParseFormScaleText(c.text, -1), c.scale) << (c.text ? c.text : "null");
    // A refused text returns whichever fallback is passed, so the same refusal is checked again
    // with 1.5.
    if (c.scale < 0) {
      EXPECT_DOUBLE_EQ(ParseFormScaleText(c.text, 1.5), 1.5);
    }
  }
}

// The record steps go only to records the filter shows; with none, nowhere (never to record 0).
TEST_F(FormViewRulesTest, RecordStepsStayWithinTheFilter) {
  // With no records there is no first or last record, and -1 is expected rather than 0.
  EXPECT_EQ(FilterRecordOfStep(db, 0, kActionFirstRecord), -1);  // no records at all
  EXPECT_EQ(FilterRecordOfStep(db, 0, kActionLastRecord), -1);
  for (int r = 0; r < 4; ++r) {
    FreshRecord();
    // Only records 1 and 2 are ticked, so the filter built below passes just those two.
    const uint8_t tick = r == 1 || r == 2 ? 1 : 0;
    SetFieldValue(kTick, &tick, buffer.data(), db);
    ASSERT_EQ(db.AddRecordEx(buffer.data(), 1), 1);
  }
  // The existing row 0 is copied and then changed, so its other settings stay as the layout had
  // them.
  FilterRow row = db.GetInfo().filterRows[0];
  row.enabled = 1;
  row.field = kTick;
  row.low = 1;
  db.Layout().SetFilterRow(0, row);
  const struct {
    int32_t current;
    int code;
    int32_t found;
  } ticked[] = {{3, kActionFirstRecord, 1},    {0, kActionLastRecord, 2},   {0, kActionNextRecord, 1},
                {1, kActionNextRecord, 2},     {2, kActionNextRecord, -1},  {3, kActionPreviousRecord, 2},
                {1, kActionPreviousRecord, -1}, {1, kActionSaveAndClose, -1}};
  for (const auto& c : ticked)
    EXPECT_EQ(FilterRecordOfStep(db, c.current, c.code), c.found) << c.current << "/" << c.code;
  EditLayout(db, [](auto& layout) { layout.filterRows[0].low = 5; });  // no record passes
  for (int code : {kActionFirstRecord, kActionLastRecord, kActionNextRecord, kActionPreviousRecord})
    EXPECT_EQ(FilterRecordOfStep(db, 1, code), -1) << code;
}

// An Image item's paper lies within the rectangle its program gives the item, the line along the edge;
// an item stored without a size keeps the picture's 160 x 100 within the line at its place.
TEST(FormViewRulesItemsTest, ImagePaperLiesWithinTheItemsRectangle) {
  struct Case {
    ItemBox item;
    ItemBox paper;
  };
  // The paper is the item inset by one on each side: {18, 78, 160, 100} gives {19, 79, 158, 98},
  // and a 2 x 2 item gives a 0 x 0 paper at (1, 1). An item with a zero width or height gives 160
  // x 100 at x + 1, y + 1.
  const Case cases[] = {{{18, 78, 160, 100}, {19, 79, 158, 98}},
                        {{6, 60, 120, 75}, {7, 61, 118, 73}},
                        {{0, 0, 2, 2}, {1, 1, 0, 0}},
                        {{10, 20, 0, 0}, {11, 21, 160, 100}},
                        {{10, 20, 40, 0}, {11, 21, 160, 100}}};
  for (const Case& c : cases) {
    const ItemBox paper = ImageItemPaper(c.item);
    EXPECT_EQ(paper, c.paper) << c.item.x << "," << c.item.y << " " << c.item.width << "x" << c.item.height;
    // Items stored without a size are skipped here, because their 160-wide paper can reach past
    // their stored box: 11 + 160 + 1 exceeds 10 + 40.
    if (!c.item.Empty()) {
      EXPECT_GE(paper.x - 1, c.item.x);
      EXPECT_LE(paper.x + paper.width + 1, c.item.x + c.item.width);
    }
  }
}
