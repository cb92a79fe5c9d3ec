// Every text the player reads, in one place. Saved in code page 932, as all
// of the game's sources are.

#define FACE        "ＭＳ ゴシック"
#define GAME_NAME   "ブロック落とし"
#define GAME_SUB    "― ZAV BLOCKS ―"
#define PRESS_START "Enter キー か ボタンを押してください"
#define HIGH_SCORES "ハイスコア"
#define HELP_LINE_1 "← → 移動   ↑ / Z 回転   ↓ 落下"
#define HELP_LINE_2 "スペース 一気に落とす   Esc 終了"
#define LABEL_SCORE "スコア"
#define LABEL_LEVEL "レベル"
#define LABEL_LINES "ライン"
#define LABEL_NEXT  "ネクスト"
#define GAME_OVER   "ゲームオーバー"
#define NEW_RECORD  "ハイスコア入り！ 名前を入れてください"
#define NAME_HINT   "英数字 8 文字まで   Enter で決定"
#define LEVEL_UP    "レベルアップ！"
